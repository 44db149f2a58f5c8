// The checkout's customer suggestions read on the read worker: typing pauses
// before a search, and only the answer for the text shown is used.

#include "sales_screens_fixture.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QTest>

#include "data/db/read_worker.h"
#include "sales/screens/checkout_screen.h"
#include "support/screen_support.h"

namespace pos {
namespace {

using test::TillFixture;

class CustomerSearchTest : public TillFixture {
 protected:
  void SetUp() override {
    TillFixture::SetUp();
    env.reads = std::make_shared<ReadWorker>(db.filePath());
    const qint64 productId = addProduct(QStringLiteral("Semoule"), 500, 10);
    carts->addOrSetProductQuantity(product(productId), 1);
    for (const char* name : {"Karim Benali", "Karima Saidi", "Nadia Amrani"}) addCustomer(QString::fromUtf8(name));
  }
  QStringList shown(CheckoutScreen& page) {
    QStringList out;
    for (auto* row : page.suggestionRows()) out << row->text();
    return out;
  }
  bool matches(CheckoutScreen& page, const QStringList& names) {
    const QStringList rows = shown(page);
    if (rows.size() != names.size()) return false;
    for (const QString& n : names)
      if (!rows.filter(n).size()) return false;
    return true;
  }
};

TEST_F(CustomerSearchTest, TypingSettlesThenTheLatestTextIsSearchedOffTheUiThread) {
  CheckoutScreen page(env);
  page.resize(900, 760);
  page.show();
  QLineEdit* field = page.customerNameField();
  field->setFocus();

  // Every keystroke at once: no search runs until typing pauses.
  QTest::keyClicks(field, QStringLiteral("Kar"));
  EXPECT_TRUE(shown(page).isEmpty());
  EXPECT_EQ(env.reads->pendingJobs(), 0) << "no read per keystroke";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return matches(page, {QStringLiteral("Karim Benali"), QStringLiteral("Karima Saidi")});
      },
      5000));

  // A newer text replaces the list; an answer for an older text is never shown.
  QTest::keyClicks(field, QStringLiteral("ima"));
  QTest::qWait(CheckoutScreen::kCustomerSearchDelayMs / 5);  // a typing gap, shorter than the pause
  field->clear();
  QTest::keyClicks(field, QStringLiteral("Nad"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return matches(page, {QStringLiteral("Nadia Amrani")}); }, 5000));
  // The known point: every read asked for was answered (or dropped).
  ASSERT_TRUE(test::readsIdle(*env.reads));
  EXPECT_TRUE(matches(page, {QStringLiteral("Nadia Amrani")}));

  // Under two letters nothing is searched and the list empties.
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("N"));
  EXPECT_TRUE(shown(page).isEmpty());
  // No read starts after the typing pause either.
  EXPECT_TRUE(test::neverWithin([&] { return !shown(page).isEmpty() || env.reads->pendingJobs() > 0; },
                                2 * CheckoutScreen::kCustomerSearchDelayMs));
  ASSERT_TRUE(test::readsIdle(*env.reads));
  EXPECT_TRUE(shown(page).isEmpty());
}

}  // namespace
}  // namespace pos
