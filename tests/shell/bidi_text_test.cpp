// Left-to-right runs inside right-to-left text: what is isolated, and that a
// right-to-left layout then shows numbers and Latin addresses in their order.

#include <gtest/gtest.h>
#include <QFont>
#include <QTextLayout>

#include "shell/format/bidi_text.h"

namespace pos {
namespace {

const QString LRI(kLeftToRightIsolate), PDI(kPopDirectionalIsolate), FSI(kFirstStrongIsolate);

TEST(BidiText, IsolatesTheLeftToRightRunsOfARightToLeftText) {
  struct Case {
    QString in, out;
  } cases[] = {
      {"وصل رقم 1226-0003", "وصل رقم " + LRI + "1226-0003" + PDI},
      {"12 rue Didouche Mourad, Alger", LRI + "12 rue Didouche Mourad, Alger" + PDI},
      {"العنوان: 12 rue Didouche, Alger", "العنوان: " + LRI + "12 rue Didouche, Alger" + PDI},
      {"Sara • 23:41 • 17 ديسمبر",
       LRI + "Sara" + PDI + " • " + LRI + "23:41" + PDI + " • " + LRI + "17" + PDI + " ديسمبر"},
      {"المجموع", "المجموع"},
      {"", ""},
      {LRI + "x" + PDI, LRI + "x" + PDI},  // already done: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(keepLeftToRightRuns(c.in), c.out) << c.in.toStdString();
  EXPECT_EQ(joinIsolated({"Sara", "", "23:41"}, " • ", true),
            QChar(0x200F) + FSI + "Sara" + PDI + " • " + FSI + "23:41" + PDI);
  EXPECT_EQ(joinIsolated({"Sara"}, " • ", false), QChar(0x200E) + FSI + "Sara" + PDI);
  EXPECT_TRUE(hasArabicLetter("رقم 12"));
  EXPECT_FALSE(hasArabicLetter("12 rue"));
}

// x of the cursor just after the first character of each token (inside the
// token, so never at a run's edge), laid out right to left.
QList<qreal> xs(const QString& text, const QList<int>& at) {
  QTextLayout layout(text, QFont());
  QTextOption o;
  o.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(o);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(2000);
  layout.endLayout();
  QList<qreal> out;
  for (int i : at) out << line.cursorToX(i + 1);
  return out;
}

TEST(BidiText, ARightToLeftLineKeepsTheAddressAndTheNumberInOrder) {
  const QString address = keepLeftToRightRuns(QStringLiteral("العنوان: 12 rue Didouche Mourad, Alger"));
  const int twelve = address.indexOf(QStringLiteral("12")), rue = address.indexOf(QStringLiteral("rue")),
            alger = address.indexOf(QStringLiteral("Alger"));
  const auto a = xs(address, {twelve, rue, alger});
  EXPECT_LT(a[0], a[1]);  // "12" before "rue", reading left to right
  EXPECT_LT(a[1], a[2]);
  const QString number = keepLeftToRightRuns(QStringLiteral("وصل رقم 1226-0003"));
  const auto n = xs(number, {int(number.indexOf(QStringLiteral("1226"))), int(number.indexOf(QStringLiteral("0003")))});
  EXPECT_LT(n[0], n[1]);  // never 0003-1226
}

}  // namespace
}  // namespace pos
