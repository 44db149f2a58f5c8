// The shared widgets: buttons, text fields, split layouts, selection rows,
// avatars, wheel strips, panels, the brand and the editor pieces.

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <QAbstractAnimation>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "data/row_keys.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/screens/auth_frame.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_fonts.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/brand.h"
#include "shell/widgets/busy_bar.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/elided_label.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/purchase_rows.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"
#include "support/screen_support.h"

namespace pos {
namespace {

using test::settle;

// A button given the width it asks for shows its whole label, whatever glyphs
// stand beside it (the hint once counted 2 pixels less per glyph than the
// painting, so labels ended in "…").
TEST(AppButtonLabel, TheHintedWidthShowsTheWholeLabel) {
  const struct {
    char16_t leading, trailing;
  } cases[] = {{0, 0}, {icons::print, 0}, {0, icons::chevronRight}, {icons::share, icons::chevronRight}};
  for (const QString& label :
       {QStringLiteral("Petit ticket"), QStringLiteral("Caisse du tiroir"), QStringLiteral("وصل صغير")}) {
    for (const auto& c : cases) {
      AppButton b(label);
      if (c.leading) b.setLeadingGlyph(c.leading);
      if (c.trailing) b.setTrailingGlyph(c.trailing);
      b.resize(b.sizeHint());
      EXPECT_EQ(b.visibleText(), label) << label.toStdString() << " " << int(c.leading) << " " << int(c.trailing);
      b.resize(b.sizeHint().width() / 2, b.sizeHint().height());
      EXPECT_NE(b.visibleText(), label);  // and too narrow it is cut, not overflowing
    }
  }
}

TEST(SharedWidgets, InterfaceFontsComeFromTheProgramOrTheSystem) {
  const AppFonts& fonts = loadAppFonts();
  EXPECT_TRUE(fonts.hasLato);
  EXPECT_TRUE(fonts.hasArabic);
  EXPECT_TRUE(fonts.hasIcons) << fonts.missingFiles.join(", ").toStdString();
}

TEST(SharedWidgets, DisabledButtonIgnoresTapsAndLooksNeutral) {
  AppButton button("Save");
  button.setBackground(Qt::red);
  button.setTextColor(Qt::green);
  button.resize(120, 44);
  button.show();
  QSignalSpy clicks(&button, &QAbstractButton::clicked);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(button.effectiveBackground(), QColor(Qt::red));
  button.setEnabled(false);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_NE(button.effectiveBackground(), QColor(Qt::red));
  EXPECT_NE(button.effectiveTextColor(), QColor(Qt::green));
  // Busy: the ring replaces the label and presses do nothing.
  button.setEnabled(true);
  button.setBusy(true);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 1);
}

TEST(SharedWidgets, SearchFieldClearButtonFollowsTheText) {
  AppTextFieldOptions o;
  o.kind = AppTextFieldType::search;
  AppTextField field(o);
  field.show();
  QSignalSpy cleared(&field, &AppTextField::cleared);
  QSignalSpy changed(&field, &AppTextField::textChanged);
  EXPECT_FALSE(field.clearButtonVisible());
  QTest::keyClicks(field.lineEdit(), "milk");
  EXPECT_TRUE(field.clearButtonVisible());
  EXPECT_EQ(changed.count(), 4);
  QTest::mouseClick(field.clearButton(), Qt::LeftButton);
  EXPECT_EQ(cleared.count(), 1);
  EXPECT_TRUE(field.text().isEmpty());
  EXPECT_FALSE(field.clearButtonVisible());
  EXPECT_EQ(appTextFieldTypeName(AppTextFieldType::currency), "AppTextFieldType.currency");
}

// A message a form put under a field goes when the field is edited; a field
// with its own rule shows the rule's verdict on the new text instead.
TEST(SharedWidgets, AFieldsMessageGoesWhenItIsEdited) {
  AppTextField plain(QStringLiteral("Name"), QString());
  plain.show();
  plain.setError(QStringLiteral("Enter a name"));
  ASSERT_EQ(plain.errorText(), QStringLiteral("Enter a name"));
  QTest::keyClicks(plain.lineEdit(), "K");
  EXPECT_TRUE(plain.errorText().isEmpty());

  AppTextField ruled(QStringLiteral("Code"), QString());
  ruled.setRule([](const QString& t) -> std::optional<QString> {
    if (t.size() < 3) return QStringLiteral("three letters");
    return std::nullopt;
  });
  ruled.show();
  EXPECT_FALSE(ruled.validate());
  QTest::keyClicks(ruled.lineEdit(), "ab");
  EXPECT_EQ(ruled.errorText(), QStringLiteral("three letters"));
  QTest::keyClicks(ruled.lineEdit(), "c");
  EXPECT_TRUE(ruled.errorText().isEmpty());
}

TEST(SharedWidgets, CurrencyFieldTakesDigitsOnlyBehindTheCurrencySign) {
  AppTextFieldOptions o;
  o.kind = AppTextFieldType::currency;
  AppTextField field(o);
  field.show();
  QTest::keyClicks(field.lineEdit(), "-12a.5 0");
  EXPECT_EQ(field.text(), "1250");
  auto* sign = qobject_cast<QLabel*>(field.leadingWidget());
  ASSERT_TRUE(sign);
  EXPECT_EQ(sign->text(), currencySign(currentInterfaceLocale()));
}

TEST(SharedWidgets, SmallTextUtilities) {
  EXPECT_EQ(collapseWhitespace("  Big\tSHOP  "), "big shop");
  EXPECT_EQ(joinNonEmpty(QString("A"), QString("  ")), "A");
  EXPECT_EQ(joinNonEmpty(std::nullopt, QString("B")), "B");
  EXPECT_EQ(joinNonEmpty(QString("A"), QString("B")), QStringLiteral("A • B"));
  EXPECT_EQ(joinNonEmpty(std::nullopt, std::nullopt), "");
  EXPECT_TRUE(isNarrowWidth(699));
  EXPECT_FALSE(isNarrowWidth(700));
  struct Item {
    int id;
  };
  EXPECT_TRUE(hasDifferentId(3)(Item{4}));
  EXPECT_FALSE(hasDifferentId(3)(Item{3}));
}

template <typename Split>
void checkListDetailSplit(bool panesLater) {
  std::unique_ptr<Split> split;
  QWidget* list = nullptr;
  QWidget* detail = nullptr;
  if (panesLater) {
    split = std::make_unique<Split>(nullptr);
    list = new QWidget(split.get());
    detail = new QWidget(split.get());
    split->setPanes(list, detail);
  } else {
    list = new QWidget;
    detail = new QWidget;
    split = std::make_unique<Split>(list, detail);
  }
  split->resize(999, 500);
  split->show();
  settle();
  EXPECT_FALSE(split->isSplit());
  EXPECT_TRUE(list->isVisible());
  EXPECT_FALSE(detail->isVisible());
  split->resize(1000, 500);
  settle();
  EXPECT_TRUE(split->isSplit());
  EXPECT_TRUE(detail->isVisible());
  EXPECT_NEAR(double(list->width()) / detail->width(), 2.0, 0.05);
  EXPECT_LT(list->x(), detail->x());
}

TEST(SharedWidgets, SplitLayoutsDecideAt1000) {
  // The panes handed to the split, or made in it and set after.
  for (const bool panesLater : {false, true}) {
    SCOPED_TRACE(panesLater ? "panes set later" : "panes at once");
    checkListDetailSplit<SplitListDetail>(panesLater);
    checkListDetailSplit<SplitListDetailScroll>(panesLater);
  }

  // The side pane of an equal split sits at the start side.
  auto* main = new QWidget;
  auto* side = new QWidget;
  EqualSplitLayout equal(main, side);
  equal.setLayoutDirection(Qt::RightToLeft);
  equal.resize(1200, 400);
  equal.show();
  settle();
  EXPECT_GT(side->x(), main->x());
  equal.setLayoutDirection(Qt::LeftToRight);
  settle();
  EXPECT_LT(side->x(), main->x());
  equal.resize(900, 400);
  settle();
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(side->isVisible());
}

// Counts the style changes of every widget of one class while installed.
template <class W>
struct RestylesOf : QObject {
  int count = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::StyleChange && qobject_cast<W*>(o)) ++count;
    return false;
  }
};

// A painted list is transparent by the theme's sheet: a sheet of its own
// restyled each list on its own, apart from its page.
TEST(SharedWidgets, APaintedListIsTransparentWithoutASheetOfItsOwn) {
  const QString sheet = qApp->styleSheet();
  qApp->setStyleSheet(AppTheme::build(Brightness::light).styleSheet);
  RestylesOf<PaintedList> restyles;
  qApp->installEventFilter(&restyles);
  struct Red : QWidget {
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
  } window;
  auto* v = new QVBoxLayout(&window);
  v->setContentsMargins(0, 0, 0, 0);
  PaintedRowPainter painter;
  painter.rowHeight = [](const QFont&, int) { return 40; };
  painter.paint = [](QPainter&, const PaintedRowState&, int) {};
  auto* list = new PaintedList(std::move(painter), &window);
  list->resetRows(2);
  v->addWidget(list);
  window.resize(300, 200);
  window.show();
  settle();
  qApp->removeEventFilter(&restyles);
  const QImage shown = window.grab().toImage();
  qApp->setStyleSheet(sheet);
  EXPECT_EQ(restyles.count, 0) << "the list was restyled on its own";
  // Under a row (not the focused first one) and past the rows the window
  // shows through.
  for (const QPoint at : {QPoint(150, 60), QPoint(150, 180), QPoint(2, 190)})
    EXPECT_EQ(shown.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
}

// A chip takes its look from the theme's sheet, not one of its own (which
// restyled every chip on its own); over the theme's button rules it stays
// transparent, under the pointer too.
TEST(SharedWidgets, AChipIsTransparentWithoutASheetOfItsOwn) {
  const QString sheet = qApp->styleSheet();
  qApp->setStyleSheet(AppTheme::build(Brightness::light).styleSheet);
  RestylesOf<ChipButton> restyles;
  qApp->installEventFilter(&restyles);
  struct Red : QWidget {
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
  } window;
  auto* chip = new ChipButton(QStringLiteral("All"), std::nullopt, &window);
  chip->setGeometry(10, 10, 160, 40);
  window.resize(200, 60);
  window.show();
  settle();
  qApp->removeEventFilter(&restyles);
  EXPECT_EQ(restyles.count, 0) << "the chip was restyled on its own";
  const QPoint inside(10 + 24, 10 + 20);  // inside the border, before the text
  EXPECT_EQ(window.grab().toImage().pixelColor(inside), QColor(Qt::red));
  chip->setAttribute(Qt::WA_UnderMouse, true);
  chip->update();
  settle();
  EXPECT_EQ(window.grab().toImage().pixelColor(inside), QColor(Qt::red)) << "under the pointer";
  qApp->setStyleSheet(sheet);
}

// A pane made elsewhere and measured there was styled again, every widget of
// it, when the split took it; made in the split it is styled once.
TEST(SharedWidgets, SplitPanesMadeInTheSplitAreNotStyledAgain) {
  test::StyleChangeCount changes;
  QWidget window;
  auto* v = new QVBoxLayout(&window);
  window.resize(1200, 400);
  window.show();
  settle();
  changes.start();
  auto* split = new SplitListDetail(&window);
  auto* list = new QWidget(split);
  auto* rows = new QVBoxLayout(list);
  for (int i = 0; i < 10; ++i) rows->addWidget(new QLabel(QStringLiteral("row %1").arg(i), list));
  (void)list->sizeHint();  // measured as pages measure their parts: that polishes it
  list->ensurePolished();
  changes.watch(list);
  split->setPanes(list, new QLabel(QStringLiteral("detail"), split));
  v->addWidget(split);
  settle();
  changes.stop();
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(split->isSplit());
  EXPECT_EQ(changes.count(), 0) << "the list was styled again when the split took it";
}

TEST(SharedWidgets, SelectionRowsPreviewOnlyWhileNothingIsSelected) {
  struct Row {
    int id;
  };
  SelectionNotifier<Row, int> selection([](const Row& r) { return r.id; });
  auto* column = new QWidget;
  auto* v = new QVBoxLayout(column);
  QVector<SelectionRowFrame*> frames;
  for (int id : {1, 2}) {
    auto* w = splitLayoutSelectionScope<Row, int>(&selection, Row{id}, new QLabel(QString::number(id)),
                                                  [](const Row& r) { return r.id; });
    frames << static_cast<SelectionRowFrame*>(w);
    v->addWidget(w);
  }
  SplitListDetail split(column, new QWidget);
  split.resize(1100, 400);
  split.show();
  settle();
  for (auto* f : frames) f->refresh();
  selection.select(Row{1});
  EXPECT_EQ(frames[0]->mark(), SelectionRowFrame::Mark::selected);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(frames[1], &enter);
  EXPECT_EQ(frames[1]->mark(), SelectionRowFrame::Mark::none);
  selection.clear();
  QApplication::sendEvent(frames[1], &enter);
  EXPECT_EQ(frames[1]->mark(), SelectionRowFrame::Mark::current);
  // Not split: rows show no border.
  split.resize(800, 400);
  settle();
  frames[1]->refresh();
  EXPECT_EQ(frames[1]->mark(), SelectionRowFrame::Mark::none);
}

TEST(SharedWidgets, InitialsAvatarFaces) {
  EXPECT_EQ(InitialsAvatar::initialOf("-"), "");
  EXPECT_EQ(InitialsAvatar::initialOf("   "), "");
  EXPECT_EQ(InitialsAvatar::initialOf("  bob"), "B");
  InitialsAvatar broken("Sam", QString(), QByteArray("not a picture"));
  EXPECT_FALSE(broken.showsImage());
  EXPECT_EQ(broken.initial(), "S");
}

TEST(SharedWidgets, WheelStripScrollsOnlyWhenItCan) {
  auto* strip = new QWidget;
  strip->setMinimumWidth(2000);
  WheelHorizontalScroll scroll(strip);
  scroll.resize(400, 60);
  scroll.show();
  settle();
  ASSERT_GT(scroll.horizontalScrollBar()->maximum(), 0);
  QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll.viewport(), &down);
  EXPECT_EQ(scroll.horizontalScrollBar()->value(), 120);
  EXPECT_TRUE(down.isAccepted());

  strip->setMinimumWidth(100);
  scroll.resize(400, 60);
  settle();
  QWheelEvent again(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll.viewport(), &again);
  EXPECT_FALSE(again.isAccepted());  // the page around takes it
  EXPECT_EQ(scroll.horizontalScrollBar()->value(), 0);
}

TEST(SharedWidgets, PanelsShowTheirDefaultTextInTheInterfaceLanguage) {
  EmptyStateView empty;
  EXPECT_EQ(empty.message(), translate("nothingToShow"));
  const QLocale before = currentInterfaceLocale();
  setInterfaceLocale(QLocale("fr_FR"));
  EXPECT_EQ(EmptyStateView().message(), "Rien à afficher");
  setInterfaceLocale(before);
  EXPECT_EQ(empty.actionButton(), nullptr);
  int runs = 0;
  EmptyStateView withAction("None yet", "Add one", "Add", [&] { ++runs; });
  ASSERT_TRUE(withAction.actionButton());
  withAction.show();
  QTest::mouseClick(withAction.actionButton(), Qt::LeftButton);
  EXPECT_EQ(runs, 1);
  ReadOnlyValueField value("Code", "AB-12");
  EXPECT_EQ(value.value(), "AB-12");
  EXPECT_EQ(value.focusPolicy(), Qt::NoFocus);
}

TEST(SharedWidgets, WordmarkReadsLeftToRightAndShrinksToFit) {
  BrandWordmark mark;
  EXPECT_EQ(mark.layoutDirection(), Qt::LeftToRight);
  mark.resize(mark.sizeHint());
  EXPECT_DOUBLE_EQ(mark.scale(), 1.0);
  mark.resize(mark.sizeHint().width() / 2, mark.sizeHint().height());
  EXPECT_LT(mark.scale(), 0.6);
}

TEST(SharedWidgets, EditorPieces) {
  BarcodeFieldRow row("barcode", "productBarcodeHint", true);
  row.show();
  QSignalSpy generate(&row, &BarcodeFieldRow::generateRequested);
  QSignalSpy scan(&row, &BarcodeFieldRow::scanRequested);
  row.setGenerating(true);
  QTest::mouseClick(row.generateButton(), Qt::LeftButton);
  QTest::mouseClick(row.scanButton(), Qt::LeftButton);
  EXPECT_EQ(generate.count(), 0);
  EXPECT_EQ(scan.count(), 1);
  row.setGenerating(false);
  QTest::mouseClick(row.generateButton(), Qt::LeftButton);
  EXPECT_EQ(generate.count(), 1);
  QTest::keyClicks(row.field()->lineEdit(), "12ab34");
  EXPECT_EQ(row.field()->text(), "1234");

  ExpiryDateField expiry;
  expiry.show();
  EXPECT_FALSE(expiry.clearVisible());
  expiry.setText("31/12/2030");
  EXPECT_TRUE(expiry.clearVisible());
  expiry.setText("");
  EXPECT_FALSE(expiry.clearVisible());

  PurchaseRowData data;
  data.date = "03/02/2025";
  data.time = "10:05";
  data.amount = 1500;
  data.isReturn = true;
  // A purchases row takes one line from its width up, two below it.
  const QStringList two = purchaseRowTexts(data, kPurchaseRowOneLineWidth - 1);
  const QStringList one = purchaseRowTexts(data, kPurchaseRowOneLineWidth);
  EXPECT_EQ(two.size(), 4);
  EXPECT_EQ(one.size(), 6);
  EXPECT_EQ(one.first(), "03/02/2025");  // no number: the date leads
  EXPECT_TRUE(purchaseRowAmountText(data).startsWith(QChar(0x2212)));
  EXPECT_TRUE(two.contains(purchaseRowAmountText(data)) && one.contains(purchaseRowAmountText(data)));
  EXPECT_TRUE(purchaseRowSupplierText(data).endsWith(translate("noSupplier")));

  WholesaleInvoiceTab empty(WholesaleInvoiceTab::labelFor(std::nullopt, 3), 0, true);
  EXPECT_FALSE(empty.hasCountBadge());
  EXPECT_EQ(empty.text(), translate("wholesaleInvoiceTab") + " 3");
  WholesaleInvoiceTab filled(WholesaleInvoiceTab::labelFor(QString("  Ali "), 4), 2, false);
  EXPECT_TRUE(filled.hasCountBadge());
  EXPECT_EQ(filled.text(), "Ali");
}

// A figure card's value has room for one line: a total too wide for it
// shrinks only as much as that line needs, never to half its size (a year's
// purchases, 2 488 341 842 DA, were drawn at 8 pixels beside 17).
TEST(SharedWidgets, FigureCardValueShrinksOnlyAsMuchAsItsLineNeeds) {
  for (const qint64 amount : {2488341842LL, 83393259LL, 1339742LL, 0LL}) {
    const QString value = formatMoney(amount);
    PurchaseFigureCard card(translate("totalPurchases"), value, icons::shoppingCart);
    card.resize(163, 54);
    card.show();
    settle();
    const QRect box = card.valueRect();
    QFont f = card.font();
    f.setBold(true);
    f.setPixelSize(17);
    const QFontMetrics full(f);
    ASSERT_LT(box.height(), 2 * full.lineSpacing());  // room for one line
    // What one whole line in the value's place needs, by width and by height.
    const qreal oneLine =
        std::min({1.0, qreal(box.width()) / full.horizontalAdvance(value), qreal(box.height()) / full.lineSpacing()});
    EXPECT_GE(card.valueScale(), 0.9 * oneLine) << value.toStdString();
    f.setPixelSize(qMax(6, qRound(17 * card.valueScale())));
    EXPECT_LE(QFontMetrics(f).horizontalAdvance(value), box.width()) << value.toStdString();
  }
}

// A figure card paints its value where its layout places it; narrower than
// 130 it drops its icon and the caption and value take the icon's room.
TEST(SharedWidgets, FigureCardPaintsItsValueAndGivesTheIconsRoomWhenNarrow) {
  PurchaseFigureCard card(translate("totalPurchases"), QString(), icons::shoppingCart);
  card.resize(200, 54);
  card.show();
  settle();
  ASSERT_TRUE(card.showsIcon());
  EXPECT_EQ(card.valueRect().left(), 11 + 20 + 8);
  const QRect box = card.valueRect();
  const QImage bare = card.grab(box).toImage();
  card.setValue(formatMoney(1200));
  settle();
  EXPECT_NE(card.grab(box).toImage(), bare) << "the value is not drawn";
  card.resize(120, 54);
  settle();
  EXPECT_FALSE(card.showsIcon());
  EXPECT_EQ(card.valueRect().left(), 11);
  EXPECT_EQ(card.valueRect().right(), card.width() - 1 - 11);
}

// A card taller than its window scrolls; it is never squeezed so that its
// header's icon and title paint over each other (seen with the owner set-up's
// error lines on a 900-pixel screen).
TEST(AuthCard, ACardTallerThanTheWindowScrollsInsteadOfOverlapping) {
  auto* column = new QWidget;
  auto* v = new QVBoxLayout(column);
  auto* header = new AuthCardHeader(icons::store, false, QStringLiteral("Créer le compte du propriétaire"),
                                    QStringLiteral("Ce compte gère le magasin et ses vendeurs. Gardez le mot de passe "
                                                   "en lieu sûr."),
                                    column);
  v->addWidget(header);
  QList<AppTextField*> fields;
  for (int i = 0; i < 5; ++i) {
    AppTextFieldOptions o;
    o.label = QStringLiteral("Champ %1").arg(i);
    auto* f = new AppTextField(o, column);
    f->setRule([](const QString&) -> std::optional<QString> {
      return QStringLiteral(
          "Le mot de passe du propriétaire doit contenir au moins 8 caractères, dont un chiffre "
          "et une majuscule (A-Z)");
    });
    v->addWidget(f);
    fields << f;
  }
  AuthCardLayout card(column, nullptr, false);
  card.resize(1400, 700);
  card.show();
  settle();
  for (AppTextField* f : fields) f->validate();
  settle();
  QWidget* icon = header->findChildren<QWidget*>().value(0);
  auto* title = header->findChild<QLabel*>(QStringLiteral("authTitle"));
  ASSERT_TRUE(icon && title);
  EXPECT_LE(icon->geometry().bottom(), title->geometry().top()) << "the title paints over the icon";
  for (int i = 0; i + 1 < fields.size(); ++i)
    EXPECT_LE(fields[i]->geometry().bottom(), fields[i + 1]->geometry().top()) << "field " << i;
  // Still one centred column of the card's width.
  auto* cardColumn = card.findChild<QWidget*>(QStringLiteral("authColumn"));
  ASSERT_TRUE(cardColumn);
  EXPECT_EQ(cardColumn->width(), cardColumn->maximumWidth());
  EXPECT_LE(std::abs(cardColumn->geometry().center().x() - cardColumn->parentWidget()->width() / 2), 1);
}

// Purchase rows painted in one list: the row's form follows the width, every
// row has one height, a click or Enter names the row (Down moves to the next),
// the keys come back whole, and the rows mirror right to left.
TEST(SharedWidgets, PaintedPurchaseRowsFollowTheirWidthClicksAndKeys) {
  QList<PurchaseRowData> rows(3);
  rows[0].date = "03/02/2025";
  rows[0].time = "10:05";
  rows[0].number = "P-2025-00042";
  rows[0].supplier = QString("Société Nationale des Tabacs et Allumettes d'Algérie, dépôt de Blida");
  rows[0].amount = 2488341842;
  rows[0].lineCount = 10;
  rows[0].totalQuantity = 82;
  rows[1] = rows[0];
  rows[1].supplier = QString("مؤسسة النور للتوزيع");
  rows[1].amount = 37760;
  rows[2] = rows[0];
  rows[2].supplier.reset();
  rows[2].number.clear();
  rows[2].isReturn = true;
  const QList<qint64> keys = {generateRowId(), (qint64(1) << 53) + 1, (qint64(1) << 53) + 2};
  PaintedRowPainter painter;
  painter.rowHeight = [](const QFont& font, int) { return purchaseRowHeight(font); };
  painter.paint = [&](QPainter& p, const PaintedRowState& st, int row) { paintPurchaseRow(p, st, rows.at(row)); };
  painter.texts = [&](int row, int width) { return purchaseRowTexts(rows.at(row), width); };
  painter.key = [&](int row) { return keys.at(row); };
  PaintedList list(std::move(painter));
  list.resetRows(int(rows.size()));
  list.show();
  for (const auto& [width, texts] : QList<QPair<int, int>>{{460, 4}, {700, 6}}) {
    list.resize(width, 260);
    settle();
    EXPECT_EQ(list.rowTexts(0).size(), texts) << width;
    EXPECT_EQ(list.rowRect(0).height(), list.rowRect(2).height()) << width;
    EXPECT_EQ(list.rowRect(1).top(), list.rowRect(0).bottom() + 1) << width;
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
      list.setLayoutDirection(direction);
      EXPECT_TRUE(test::grab(&list, QStringLiteral("painted_purchase_rows_%1_%2")
                                        .arg(width)
                                        .arg(direction == Qt::RightToLeft ? "rtl" : "ltr")));
    }
    list.setLayoutDirection(Qt::LeftToRight);
  }
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(list.model()->index(row, 0).data(PaintedList::keyRole).toLongLong(), keys.at(row)) << row;
  QSignalSpy activated(&list, &PaintedList::rowActivated);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.rowRect(2).center());
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.last().at(0).toInt(), 2);
  list.setCurrentIndex(list.model()->index(0, 0));
  QTest::keyClick(&list, Qt::Key_Down);
  QTest::keyClick(&list, Qt::Key_Return);
  ASSERT_EQ(activated.count(), 2);
  EXPECT_EQ(activated.last().at(0).toInt(), 1);
}

// Rows whose click acts only on the action at their far end: a click there
// activates the row, a click on its text does not, Enter on the keyboard's
// row does, in either direction; the hand shows only over the action, and
// a row tells its action's tip.
TEST(SharedWidgets, APaintedRowActsWhereItsActionIs) {
  const auto action = [](const PaintedRowState& st) {
    return QStyle::visualRect(st.direction, st.content,
                              QRect(st.content.right() - 31, st.content.top(), 32, st.content.height()));
  };
  PaintedRowPainter painter;
  painter.rowHeight = [](const QFont&, int) { return 48; };
  painter.paint = [](QPainter&, const PaintedRowState&, int) {};
  painter.key = [](int row) { return qint64(1000 + row); };
  painter.hits = [&](int row, const PaintedRowState& st, const QPoint& at) {
    return row != 1 && action(st).contains(at);
  };
  painter.toolTip = [](int row) { return row != 1 ? QStringLiteral("Recount") : QString(); };
  PaintedList list(std::move(painter));
  list.resetRows(3);
  list.resize(400, 200);
  list.show();
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::RightToLeft ? "rtl" : "ltr");
    list.setLayoutDirection(direction);
    settle();
    QSignalSpy activated(&list, &PaintedList::rowActivated);
    const QRect end = action(list.rowState(0));
    EXPECT_EQ(direction == Qt::RightToLeft, end.center().x() < list.rowRect(0).center().x());
    const QPoint text(direction == Qt::RightToLeft ? list.rowRect(0).right() - 20 : 20, list.rowRect(0).center().y());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, text);
    EXPECT_EQ(activated.count(), 0) << "a click on the row's text";
    QTest::mouseMove(list.viewport(), text);
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(list.viewport(), end.center());
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, end.center());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.last().at(0).toInt(), 0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, action(list.rowState(1)).center());
    EXPECT_EQ(activated.count(), 1) << "a row without the action";
    list.setCurrentIndex(list.model()->index(2, 0));
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_EQ(activated.count(), 2);
    EXPECT_EQ(activated.last().at(0).toInt(), 2);
  }
  EXPECT_EQ(list.model()->index(0, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("Recount"));
  EXPECT_FALSE(list.model()->index(1, 0).data(Qt::ToolTipRole).isValid());
}

// settle() returns once what is queued ran, and what that queued in turn: a
// queued call starts a zero-delay timer, which deletes a widget later and
// adds a label that the layout then places. A running animation's frames and
// a timer not yet due do not keep it waiting.
TEST(Settle, RunsWhatIsQueuedInTurnButNoTimerNotYetDue) {
  QWidget window;
  window.resize(300, 200);
  auto* layout = new QVBoxLayout(&window);
  window.show();
  QPointer<QWidget> doomed = new QWidget(&window);
  QLabel* late = nullptr;
  bool zeroRan = false;
  bool laterRan = false;
  QTimer frames;  // an animation's frames
  frames.start(16);
  QTimer::singleShot(60000, &window, [&] { laterRan = true; });
  QMetaObject::invokeMethod(
      &window,
      [&] {
        auto* zero = new QTimer(&window);
        zero->setSingleShot(true);
        QObject::connect(zero, &QTimer::timeout, &window, [&] {
          zeroRan = true;
          doomed->deleteLater();
          late = new QLabel(QStringLiteral("late"), &window);
          layout->addWidget(late);
        });
        zero->start(0);
      },
      Qt::QueuedConnection);
  settle();
  EXPECT_TRUE(zeroRan);
  EXPECT_TRUE(doomed.isNull());
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->isVisible());
  EXPECT_EQ(late->geometry(), layout->contentsRect()) << "the layout placed the label";
  EXPECT_FALSE(laterRan);
}

}  // namespace
}  // namespace pos

namespace pos {
// The label keeps its lines per width; whatever changes them must not leave
// the old ones behind: new text, a new weight, a new font.
TEST(SharedWidgets, AnElidedLabelsKeptLinesFollowItsTextAndFont) {
  ElidedLabel label(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), 2, 14);
  const int spacing = label.heightForWidth(4000);
  ASSERT_GT(spacing, 0);
  EXPECT_EQ(label.heightForWidth(90), 2 * spacing);
  label.resize(90, 2 * spacing);
  EXPECT_TRUE(label.isElided());
  const int wide = label.sizeHint().width();

  label.setText(QStringLiteral("one"));
  EXPECT_EQ(label.heightForWidth(90), spacing);
  EXPECT_FALSE(label.isElided());
  EXPECT_LT(label.sizeHint().width(), wide);

  label.setText(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
  EXPECT_EQ(label.heightForWidth(90), 2 * spacing);
  const int normal = label.sizeHint().width();
  label.setWeight(QFont::Black);
  EXPECT_GT(label.sizeHint().width(), normal);

  QFont mono = label.font();
  mono.setFamily(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  label.setFont(mono);
  const QFontMetrics fm([&] {
    QFont f = mono;
    f.setPixelSize(14);
    f.setWeight(QFont::Black);
    return f;
  }());
  EXPECT_EQ(label.sizeHint().width(), fm.horizontalAdvance(label.text()) + 2);
}

// The busy bar paints kept pictures of the style's own busy bar: at each step
// it looks as the style's bar does at that step (within a shade at the
// smoothed ends, where a kept picture is blended once more), and it moves.
TEST(SharedWidgets, ABusyBarLooksLikeTheStylesOwnAtEveryStep) {
  const QString sheet = qApp->styleSheet();
  qApp->setStyleSheet(AppTheme::build(Brightness::light).styleSheet);
  QWidget window;
  auto* v = new QVBoxLayout(&window);
  auto* own = new QProgressBar(&window);
  own->setRange(0, 0);
  own->setTextVisible(false);
  own->setFixedSize(600, 4);
  auto* busy = new BusyBar(&window);
  busy->setFixedSize(600, 4);
  v->addWidget(own);
  v->addWidget(busy);
  window.show();
  settle();
  const auto picture = [](QWidget* bar) {
    QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 250, 250));
    bar->render(&image, {}, {}, QWidget::RenderFlags());
    return image;
  };
  QImage first;
  for (const int step : {0, 5, 21, 0}) {
    ASSERT_TRUE(test::waitUntil([&] { return busy->step() == step; }, 3000)) << "the bar never reached step " << step;
    // The style's own bar held on the same step.
    auto* animation = own->findChild<QAbstractAnimation*>();
    ASSERT_NE(animation, nullptr);
    if (animation->state() == QAbstractAnimation::Running) animation->pause();
    animation->setCurrentTime(step * 1000 / 30 + 10);
    const QImage expected = picture(own);
    const QImage shown = picture(busy);
    int off = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor a = shown.pixelColor(x, y), b = expected.pixelColor(x, y);
        if (std::abs(a.red() - b.red()) > 1 || std::abs(a.green() - b.green()) > 1 || std::abs(a.blue() - b.blue()) > 1)
          ++off;
      }
    EXPECT_EQ(off, 0) << "step " << step;
    if (step == 0 && first.isNull()) first = shown;
    else if (step == 0) EXPECT_EQ(shown, first) << "the kept picture of a step changed";
    else EXPECT_NE(shown, first) << "step " << step << " looks like the first";
  }
  qApp->setStyleSheet(sheet);
}

}  // namespace pos
