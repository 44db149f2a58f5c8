// The till's questions answer later: each opens window-modal without a loop
// of its own, and the flow goes on only when the person closes it. Driven
// through the program's own dialogs (TillFlowUi), offscreen: yes, no and a
// closed window for each question, and a screen closed under an open one.

#include "sales_screens_fixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include "catalog/screens/category_dialogs.h"
#include "catalog/screens/price_guard_dialog.h"
#include "sales/sale_flows.h"
#include "sales/screens/sale_screen.h"
#include "shell/feedback/user_feedback.h"
#include "shell/widgets/app_button.h"

namespace pos::test {
namespace {

enum class Reply { yes, no, closeWindow };

const char* replyName(Reply r) {
  switch (r) {
    case Reply::yes: return "yes";
    case Reply::no: return "no";
    case Reply::closeWindow: return "closed";
  }
  return "";
}

// The button that says yes or no in each kind of question.
QAbstractButton* replyButton(QDialog* d, Reply r) {
  if (auto* guard = qobject_cast<PriceGuardDialog*>(d))
    return r == Reply::yes ? guard->confirmButton() : guard->fixButton();
  if (auto* scan = qobject_cast<BarcodeEntryDialog*>(d)) {
    if (r == Reply::yes) return scan->confirmButton();
    for (AppButton* b : d->findChildren<AppButton*>())
      if (b != scan->confirmButton()) return b;  // Cancel
    return nullptr;
  }
  return d->findChild<QPushButton*>(QString::fromLatin1(r == Reply::yes ? "secondAction" : "firstAction"));
}

void answer(QDialog* d, Reply r) {
  if (r == Reply::closeWindow) {
    // Escape, as a person closes a window from the keyboard.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d, &escape);
    return;
  }
  QAbstractButton* b = replyButton(d, r);
  ASSERT_TRUE(b) << replyName(r);
  b->click();
}

class AnswerLaterTest : public TillFixture {
 protected:
  void SetUp() override {
    TillFixture::SetUp();
    root = std::make_unique<QWidget>();
    root->resize(900, 650);
    root->show();
    setFeedbackRoot(root.get());
    env.makeUi = [this](QWidget* screen) { return std::unique_ptr<SaleFlowUi>(new TillFlowUi(env, screen)); };
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
    setFeedbackRoot(nullptr);
    root.reset();
    TillFixture::TearDown();
  }
  // A screen of the till inside the root window, with the program's dialogs.
  std::unique_ptr<SaleScreen> openSale() {
    auto s = std::make_unique<SaleScreen>(env, root.get());
    s->resize(root->size());
    s->show();
    settle();
    return s;
  }
  static QDialog* question() {
    QDialog* d = shownDialog();
    EXPECT_TRUE(d && d->isModal() && d->isVisible());
    return d;
  }
  // A flow keeps the ui it is given until it has its answers.
  SaleFlowUi& uiOf(QWidget* screen) {
    flowUi = env.makeUi(screen);
    return *flowUi;
  }
  // A fresh code per round: each round adds its own product.
  QString nextCode() { return QStringLiteral("61300000%1").arg(++codes, 5, 10, QLatin1Char('0')); }
  std::unique_ptr<QWidget> root;
  std::unique_ptr<SaleFlowUi> flowUi;
  int codes = 0;
};

TEST_F(AnswerLaterTest, EachQuestionGoesOnOnlyWithYes) {
  struct Case {
    const char* name;
    // Fills the store, starts the flow, and says what the flow changed.
    std::function<void(SaleScreen&)> start;
    std::function<qint64()> effect;
    qint64 afterYes, afterNo;
  };
  const QList<Case> cases = {
      {"the quick sale beyond stock sells anyway",
       [this](SaleScreen& s) {
         carts->addOrSetProductQuantity(product(addProduct(QStringLiteral("Lait"), 150, 1)), 2);
         s.quickCashSale();
       },
       [this] { return count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\"")); }, 1, 0},
      {"a scanned unit beyond stock is added anyway",
       [this](SaleScreen& s) {
         const QString code = nextCode();
         carts->addOrSetProductQuantity(product(addProduct(QStringLiteral("Sucre"), 90, 1, code)), 1);
         s.scanCode(code);
       },
       [this] { return carts->activeCart().lines.value(0).quantity; }, 2, 1},
      {"ten times the total received goes through the price guard",
       [this](SaleScreen& s) {
         carts->addOrSetProductQuantity(product(addProduct(QStringLiteral("Pain"), 100, 50)), 1);
         carts->setReceivedAmount(5000);
         completeCheckoutSale(uiOf(&s), *carts);
       },
       [this] { return count(QStringLiteral("SELECT COUNT(*) AS n FROM \"Transaction\"")); }, 1, 0},
  };
  for (const Case& c : cases) {
    for (const Reply r : {Reply::yes, Reply::no, Reply::closeWindow}) {
      SCOPED_TRACE(std::string(c.name) + " / " + replyName(r));
      db.run(QStringLiteral("DELETE FROM \"Transaction\""));
      carts->clearAllCarts();
      auto screen = openSale();
      c.start(*screen);
      QDialog* d = question();
      ASSERT_TRUE(d);
      // Nothing has happened while the question is open.
      EXPECT_EQ(c.effect(), c.afterNo);
      answer(d, r);
      settle();
      EXPECT_EQ(c.effect(), r == Reply::yes ? c.afterYes : c.afterNo);
      EXPECT_FALSE(QApplication::activeModalWidget());
    }
  }
}

// The kit's own questions that give a value: the typed code, or none.
TEST_F(AnswerLaterTest, TheTypedCodeComesOnlyFromConfirm) {
  for (const Reply r : {Reply::yes, Reply::no, Reply::closeWindow}) {
    SCOPED_TRACE(replyName(r));
    std::optional<std::optional<QString>> got;
    askBarcodeScan(root.get(), [&](std::optional<QString> code) { got = code; });
    auto* d = qobject_cast<BarcodeEntryDialog*>(question());
    ASSERT_TRUE(d);
    QPointer<QDialog> alive(d);
    d->field()->setText(QStringLiteral(" 6130000000017 "));
    EXPECT_FALSE(got.has_value());
    answer(d, r);
    settle();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, r == Reply::yes ? std::optional<QString>(QStringLiteral("6130000000017")) : std::nullopt);
    EXPECT_FALSE(alive) << "the dialog is deleted once answered";
  }
}

// The till closes (sign-out, a route change) while its stock question is
// open: the answer reaches nothing and nothing is added. Under ASan a
// continuation that touched the gone screen would fail here.
TEST_F(AnswerLaterTest, AScreenClosedUnderItsQuestionTakesNoAnswer) {
  const qint64 id = addProduct(QStringLiteral("Huile"), 400, 1, QStringLiteral("6130000000031"));
  carts->addOrSetProductQuantity(product(id), 1);
  for (const Reply r : {Reply::yes, Reply::no}) {
    SCOPED_TRACE(replyName(r));
    auto screen = openSale();
    screen->scanCode(QStringLiteral("6130000000031"));
    QDialog* d = question();
    ASSERT_TRUE(d);
    screen.reset();
    answer(d, r);
    settle();
    EXPECT_EQ(carts->activeQuantityOf(id), 1);
    EXPECT_TRUE(carts->approvedOversellLines().isEmpty());
  }
}

TEST_F(AnswerLaterTest, TheStockQuestionAsAPersonSeesIt) {
  const qint64 id = addProduct(QStringLiteral("Café moulu 250 g"), 450, 1, QStringLiteral("6130000000048"));
  carts->addOrSetProductQuantity(product(id), 1);
  auto screen = openSale();
  screen->scanCode(QStringLiteral("6130000000048"));
  QDialog* d = question();
  ASSERT_TRUE(d);
  EXPECT_TRUE(showsText(d, translate(QStringLiteral("sellAnyway"))));
  EXPECT_TRUE(showsText(d, QStringLiteral("Café moulu 250 g")));
  grab(d, QStringLiteral("answer_later_sell_anyway"));
  answer(d, Reply::no);
  settle();

  // The price guard of a checkout over the same screen.
  carts->setReceivedAmount(100000);
  completeCheckoutSale(uiOf(screen.get()), *carts);
  auto* guard = qobject_cast<PriceGuardDialog*>(question());
  ASSERT_TRUE(guard);
  EXPECT_TRUE(guard->confirmButton());
  grab(guard, QStringLiteral("answer_later_price_guard"));
  answer(guard, Reply::no);
}

// The "add a product" offer of an unknown code shows its add sign from the
// icon font, not a text sign the shop's fonts draw as an empty box.
TEST_F(AnswerLaterTest, TheUnknownCodeOfferShowsItsAddIcon) {
  for (const QString& lang : {QStringLiteral("fr"), QStringLiteral("ar")}) {
    setLanguage(lang);
    auto screen = openSale();
    TillFlowUi ui(env, screen.get());
    ui.showProductNotFound(QStringLiteral("6130000000035"));
    QDialog* d = question();
    ASSERT_TRUE(d);
    auto* add = d->findChild<QPushButton*>(QStringLiteral("secondAction"));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), translate(QStringLiteral("addProduct")));
    for (const QChar ch : add->text()) EXPECT_TRUE(QFontMetrics(add->font()).inFont(ch)) << int(ch.unicode());
    EXPECT_FALSE(add->icon().isNull());
    grab(d, QStringLiteral("till_product_not_found_") + lang);
    answer(d, Reply::no);
    settle();
  }
  setLanguage(QStringLiteral("en"));
}

}  // namespace
}  // namespace pos::test
