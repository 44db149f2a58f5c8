// The catalog screens driven offscreen: the editor's opening barcode, its
// validity, save-and-add-another and unsaved-changes guard; the products page
// with its stock badges, capital, permission on delete and category add; the
// detail's pack price; the picker's Enter; the scan page with a fake camera;
// the settings screen and the category dialogs. Grabs go to the artefacts.

#include "catalog_screens_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "catalog/product_form_notifier.h"
#include "catalog/product_images.h"
#include "catalog/screens/catalog_settings_screen.h"
#include "catalog/screens/category_dialogs.h"
#include "catalog/screens/product_detail_screen.h"
#include "catalog/screens/product_editor_screen.h"
#include "catalog/screens/product_image_view.h"
#include "catalog/screens/product_picker_controller.h"
#include "catalog/screens/product_picker_panel.h"
#include "catalog/screens/product_scan_screen.h"
#include "catalog/screens/product_stock_badge.h"
#include "catalog/screens/products_screen.h"
#include "catalog/wiring/product_images_wiring.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/painted_list.h"
#include "shell/widgets/shared_panels.h"
#include "support/screen_support.h"
#include "support/statement_count.h"

using namespace pos;
using pos::test::CatalogScreensFixture;
using pos::test::FakeBarcodeSource;

namespace {

// Sends real key events, so the field's own key handling and edit signals run as they would for a
// person. The old text is selected first, which makes the first key replace it: typing "120" over
// "0" gives "120", not "0120". An empty text sends no key at all and so leaves the field's content
// as it was.
void type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// Collects the text of the labels at any depth under the root. Visibility is asked relative to the
// root, so a label counts when nothing between it and the root is hidden, whether or not the root
// itself is on screen.
QStringList labelTexts(QWidget* root) {
  QStringList out;
  for (QLabel* l : root->findChildren<QLabel*>())
    if (l->isVisibleTo(root)) out << l->text();
  return out;
}

// A part of one label's text is enough, compared with case, so a text set among other words still
// matches. A phrase split over two labels does not.
bool anyLabelContains(QWidget* root, const QString& text) {
  for (const QString& s : labelTexts(root))
    if (s.contains(text)) return true;
  return false;
}

}  // namespace

class EditorTest : public CatalogScreensFixture {
 protected:
  // Without an id the page is the one for a new product, with an id it edits that product; the
  // barcode is only the code to start from. The page gets a settle() before it is handed back, so
  // the tests read its fields straight after opening.
  std::unique_ptr<ProductEditorScreen> open(std::optional<qint64> id, std::optional<QString> barcode = {}) {
    auto screen = std::make_unique<ProductEditorScreen>(env, id, barcode);
    screen->resize(1200, 900);
    screen->show();
    settle();
    return screen;
  }
};

TEST_F(EditorTest, OpeningBarcodeFillsTheFieldAndLeavesThePageClean) {
  // The code has to reach both the visible field and the form's state, and still not count as an
  // edit. If only the field were filled, the code would be seen on the page but missing from what
  // is saved.
  auto editor = open(std::nullopt, QStringLiteral("123"));
  EXPECT_EQ(editor->barcodeField()->text(), QStringLiteral("123"));
  EXPECT_EQ(editor->form().state().barcode, std::optional<QString>(QStringLiteral("123")));
  EXPECT_FALSE(editor->isDirty());
  // These are a new product's starting values. The same "1" and "0" are expected again once
  // save-and-add has emptied the form.
  EXPECT_EQ(editor->quantityField()->text(), QStringLiteral("1"));
  EXPECT_EQ(editor->stockField()->value(), QStringLiteral("0"));
  // Leaving goes through the same guard as the cancel button, which asks only when the page is
  // dirty. So no question is recorded and the page closes exactly once.
  editor->leaveEditor();
  EXPECT_TRUE(confirms.isEmpty()) << "a clean page closes without a question";
  EXPECT_EQ(closed.size(), 1);
}

TEST_F(EditorTest, EditRouteNeedsANumericId) {
  RouteContext ctx;
  ctx.params.insert(QStringLiteral("id"), QStringLiteral("abc"));
  // Caught by hand because the message matters as well as the throw. The conversion reads the
  // exception being handled, so it has to stay inside the catch block. FAIL() ends the test if the
  // call returns normally.
  try {
    ProductEditorScreen::productIdOf(ctx);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(Error::fromCurrentException().toString(), QStringLiteral("Required productId is not provided!"));
  }
  ctx.params.insert(QStringLiteral("id"), QStringLiteral("42"));
  EXPECT_EQ(ProductEditorScreen::productIdOf(ctx), 42);
}

TEST_F(EditorTest, PriceZeroDisablesSaving) {
  auto editor = open(std::nullopt);
  type(editor->nameField()->edit(), QStringLiteral("Semolina 1kg"));
  // The name is already valid, so the price is the one thing missing and the label holds a single
  // sentence. Zero counts as no price at all, not as a low one.
  type(editor->priceField()->edit(), QStringLiteral("0"));
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  EXPECT_FALSE(editor->saveAndAddButton()->isEnabled());
  EXPECT_TRUE(editor->missingLabel()->isVisibleTo(editor.get()));
  EXPECT_EQ(editor->missingLabel()->text(), QStringLiteral("Enter a selling price"));
  // The shortcut and the direct call both go round the disabled buttons, so saving has to refuse
  // on its own account. It must do so before the price guard is asked, hence the empty guardCalls
  // next to the empty table.
  QTest::keyClick(editor.get(), Qt::Key_S, Qt::ControlModifier);
  editor->save(true);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Product")), 0);
  EXPECT_TRUE(guardCalls.isEmpty());
  // A valid price brings the buttons back and takes the label away without any other action, since
  // the form is judged again at each change.
  type(editor->priceField()->edit(), QStringLiteral("120"));
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  EXPECT_FALSE(editor->missingLabel()->isVisibleTo(editor.get()));
}

TEST_F(EditorTest, SaveAndAddAnotherKeepsUnitsAndCategory) {
  const qint64 drinks = createCategory(QStringLiteral("Drinks"), 0xFF2196F3);
  auto editor = open(std::nullopt);
  QComboBox* category = editor->categoryBox();
  const int index = category->findData(QVariant::fromValue<qint64>(drinks));
  // findData gives -1 when the category is not in the box. The check also refuses the first entry,
  // so the selection made next is a real change.
  ASSERT_GT(index, 0);
  category->setCurrentIndex(index);
  // Setting the index from code does not emit activated; Qt keeps that signal for a choice made by
  // the user. It is emitted by hand here and for the two unit boxes below, so that handlers tied
  // to a user's choice run.
  emit category->activated(index);
  const int kg = editor->retailUnitBox()->findData(QStringLiteral("kilogram"));
  editor->retailUnitBox()->setCurrentIndex(kg);
  emit editor->retailUnitBox()->activated(kg);
  const int box = editor->wholesaleUnitBox()->findData(QStringLiteral("box"));
  editor->wholesaleUnitBox()->setCurrentIndex(box);
  emit editor->wholesaleUnitBox()->activated(box);
  type(editor->nameField()->edit(), QStringLiteral("Orange juice"));
  type(editor->priceField()->edit(), QStringLiteral("150"));
  type(editor->quantityField()->edit(), QStringLiteral("6"));
  type(editor->wholesaleField()->edit(), QStringLiteral("130"));
  // The page works this out from the two fields above: 130 for one unit times 6 units in the pack
  // gives 780. Nothing was typed in the pack field.
  EXPECT_EQ(editor->packPriceField()->text(), QStringLiteral("780"));
  EXPECT_TRUE(editor->isDirty());
  editor->saveAndAddButton()->click();

  // The row holds the units' keys, not their translated names, and the wholesale price for one
  // unit, 130, not the 780 of the pack.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Product WHERE name = 'Orange juice' AND retailUnit = "
                                 "'kilogram' AND wholesaleUnit = 'box' AND wholesalePrice = 130")),
            1);
  EXPECT_EQ(infos.last(), QStringLiteral("Product created"));
  EXPECT_TRUE(went.isEmpty()) << "the page stays for the next product";
  // The form is clean again although it still carries a category and two units, so what is kept
  // must become part of the new starting point rather than count as edits. The form's version
  // stands at 1 after this one reset.
  EXPECT_FALSE(editor->isDirty());
  EXPECT_EQ(editor->formVersion(), 1);
  // What belongs to one product is emptied, and the computed pack price goes with the prices it
  // came from. The category and the units checked further down stay, as the next product is likely
  // to share them.
  EXPECT_EQ(editor->nameField()->text(), QString());
  EXPECT_EQ(editor->priceField()->text(), QString());
  EXPECT_EQ(editor->packPriceField()->text(), QString());
  EXPECT_EQ(editor->quantityField()->text(), QStringLiteral("1"));
  EXPECT_EQ(editor->stockField()->value(), QStringLiteral("0"));
  EXPECT_EQ(editor->categoryBox()->currentData().toLongLong(), drinks);
  EXPECT_EQ(editor->retailUnitBox()->currentData().toString(), QStringLiteral("kilogram"));
  EXPECT_EQ(editor->wholesaleUnitBox()->currentData().toString(), QStringLiteral("box"));
  // The state must hold zero and not be empty. An empty stock counts as a missing value, which
  // would keep the save buttons disabled for the next product.
  EXPECT_EQ(editor->form().state().stock, std::optional<qint64>(0));
  // Leaving right after the reset asks nothing, which shows that the kept category and units are
  // not taken for unsaved work.
  editor->leaveEditor();
  EXPECT_TRUE(confirms.isEmpty());
}

// "Product created" stays up while the next product is typed; a click on the
// save buttons meanwhile must reach them, not the message.
TEST_F(EditorTest, TheCreatedMessageLeavesTheSaveButtonsInSight) {
  auto editor = open(std::nullopt);
  // Messages appear inside the widget given here, so the bar can be measured against the editor's
  // own buttons.
  setFeedbackRoot(editor.get());
  showInfoSnackBar(QStringLiteral("Product created"));
  QWidget* bar = currentMessageBar();
  ASSERT_NE(bar, nullptr);
  // Both entries need one common pointer type for the list to be deduced, hence the cast. The
  // cancel button is looked up by its object name and may come back null, which the first check in
  // the loop catches.
  for (QWidget* button : {static_cast<QWidget*>(editor->saveAndAddButton()), editor->findChild<QWidget*>("cancel")}) {
    ASSERT_NE(button, nullptr);
    // A button's position is relative to its direct parent, which may be nested deep in the page.
    // It is mapped to the editor so that it can be compared with the bar's geometry.
    const QRect place(button->mapTo(editor.get(), QPoint(0, 0)), button->size());
    EXPECT_FALSE(bar->geometry().intersects(place)) << button->objectName().toStdString();
  }
  EXPECT_GE(bar->geometry().top(), 0) << "the message stays in the window";
  // The feedback root is set outside this test's objects, while the editor is destroyed when the
  // test ends. Clearing it keeps a later message from being sent to a widget that is gone.
  setFeedbackRoot(nullptr);
}

// A price longer than any field holds is refused whole with a message, never
// cut to its first digits; the carton price the page worked out is replaced by
// the first key typed into it, not appended to.
TEST_F(EditorTest, NumbersAreRefusedWhenTooLongAndComputedPricesAreReplaced) {
  auto editor = open(std::nullopt);
  // The inner line edit is used directly because the test needs its clipboard, its selection and
  // its caret. The error text belongs to the wrapping field.
  QLineEdit* price = editor->priceField()->edit();
  type(price, QStringLiteral("120"));
  // Pasted: 25 digits at once.
  price->setFocus();
  // With everything selected the paste would replace the whole value. A refusal must therefore
  // leave the selected "120" in place, and not swap it for the first 15 of the 25 digits.
  price->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("1234567890123456789012345"));
  price->paste();
  EXPECT_EQ(price->text(), QStringLiteral("120"));
  // The message is built from the translation with its {n} filled in, so the test follows the
  // wording but fixes the limit at 15 digits.
  const QString tooMany = translate(QStringLiteral("numberTooManyDigits")).replace(QStringLiteral("{n}"), "15");
  EXPECT_EQ(editor->priceField()->errorText(), tooMany);
  // Typed: the 16th digit is refused the same way.
  type(price, QStringLiteral("1234567890123456"));
  // The first 15 keys are taken and only the last one, the 6, is dropped. A paste is judged as a
  // whole, while typing is judged key by key, so here the digits typed before the refusal remain.
  EXPECT_EQ(price->text(), QStringLiteral("123456789012345"));
  EXPECT_EQ(editor->priceField()->errorText(), tooMany);
  // An accepted value has to clear the message left by the refused one, and the form's state must
  // follow the field.
  type(price, QStringLiteral("150"));
  EXPECT_TRUE(editor->priceField()->errorText().isEmpty());
  EXPECT_EQ(editor->form().state().price, std::optional<qint64>(150));

  type(editor->quantityField()->edit(), QStringLiteral("6"));
  // 35 for one unit times 6 units fills the pack price with 210.
  type(editor->wholesaleField()->edit(), QStringLiteral("35"));
  QLineEdit* pack = editor->packPriceField()->edit();
  EXPECT_EQ(pack->text(), QStringLiteral("210"));
  pack->setFocus();
  pack->end(false);  // the caret after the filled value, as a click leaves it
  // Appending at the caret would give "210200". The page knows that it wrote the 210 itself, so
  // the first key replaces it and the rest follow. The key typed after that is appended, because
  // by then the value is the user's own: "200" and "4" make "2004".
  QTest::keyClicks(pack, QStringLiteral("200"));
  EXPECT_EQ(pack->text(), QStringLiteral("200"));
  // Typed by the shop, the next keys add to it as usual.
  QTest::keyClicks(pack, QStringLiteral("4"));
  EXPECT_EQ(pack->text(), QStringLiteral("2004"));
}

TEST_F(EditorTest, APicturePickedInOneScopeIsKeptAndShownByThatScopeOnly) {
  // Each scope has its own picture store, and each store gets its own folder. The scopes are
  // declared before the editor, so they outlive the page that uses a store of theirs through
  // env.images.
  AppScope a(std::make_shared<InMemoryPreferences>());
  AppScope b(std::make_shared<InMemoryPreferences>());
  QTemporaryDir picturesA, picturesB;
  productImageStore(a).setFolder(picturesA.path());
  productImageStore(b).setFolder(picturesB.path());
  QImage photo(320, 200, QImage::Format_RGB32);
  photo.fill(QColor(30, 120, 200));
  const QString picked = dir.filePath(QStringLiteral("tea.png"));
  ASSERT_TRUE(photo.save(picked));
  // Stands in for the file dialog by answering at once with the photo's path. The path is captured
  // by value, so the function does not depend on the local variable.
  env.pickImage = [picked](std::function<void(std::optional<QString>)> answer) { answer(picked); };

  // The store is chosen before the page is opened; the picture picked on that page then belongs to
  // scope a.
  env.images = &productImageStore(a);
  auto editor = open(std::nullopt);
  auto* tile = editor->findChild<ProductImageView*>(QStringLiteral("imageTile"));
  ASSERT_TRUE(tile);
  QTest::mouseClick(tile, Qt::LeftButton);
  type(editor->nameField()->edit(), QStringLiteral("Green tea"));
  type(editor->priceField()->edit(), QStringLiteral("90"));
  editor->saveButton()->click();
  // The row holds a reference that begins with "img:" and not the path that was picked, so the
  // product does not depend on the original file staying where it was.
  const auto row = db.selectOne(QStringLiteral("SELECT id, imageUrl FROM Product WHERE name = 'Green tea'"));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->value(QStringLiteral("imageUrl")).toString().startsWith(QStringLiteral("img:")));
  EXPECT_EQ(QDir(picturesA.path()).entryList(QDir::Files).size(), 2);  // full size and thumbnail
  EXPECT_TRUE(QDir(picturesB.path()).entryList(QDir::Files).isEmpty());

  const qint64 id = row->value(QStringLiteral("id")).toLongLong();
  // Opens the same product with another scope's store. The reference in the row is the same both
  // times; only the folder it is looked up in changes. A detail page without any picture view
  // counts as not shown, so the lambda is false in that case too.
  auto pictureShown = [&](AppScope& scope) {
    env.images = &productImageStore(scope);
    ProductDetailScreen detail(env, id);
    detail.show();
    settle();
    const auto views = detail.content()->findChildren<ProductImageView*>();
    return !views.isEmpty() && views.first()->showsPicture();
  };
  EXPECT_TRUE(pictureShown(a));
  EXPECT_FALSE(pictureShown(b));
}

TEST_F(EditorTest, LeavingWithUnsavedChangesAsksFirst) {
  auto editor = open(std::nullopt);
  type(editor->nameField()->edit(), QStringLiteral("Tea"));
  // The scripted reply to the next confirmation. The first leave is refused, so the page and its
  // text must remain; the second, further down, is accepted.
  answers = {false};
  // Escape is pressed in the field and not on the page, which shows that the text field does not
  // swallow it.
  QTest::keyClick(editor->nameField()->edit(), Qt::Key_Escape);
  ASSERT_EQ(confirms.size(), 1);
  EXPECT_EQ(confirms[0].title, QStringLiteral("Unsaved changes"));
  EXPECT_TRUE(confirms[0].destructive);
  // The page gets time to close before it is checked that it did not, otherwise a close that comes
  // late would go unnoticed.
  settle();
  EXPECT_TRUE(closed.isEmpty());
  EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Tea"));
  answers = {true};
  editor->cancelButton()->click();
  settle();
  EXPECT_EQ(closed.size(), 1);
}

TEST_F(EditorTest, UpdateGoesThroughThePriceGuardAndKeepsStock) {
  // The helper takes the name, the price, the stock and the barcode, in that order, so this milk
  // costs 100 and there are 7 of it.
  Product milk = product(QStringLiteral("Milk"), 100, 7, QStringLiteral("613"));
  milk.purchasePrice = 80;
  const qint64 id = create(milk);
  auto editor = open(id);
  EXPECT_EQ(editor->stockField()->value(), QStringLiteral("7"));
  EXPECT_TRUE(editor->saveAndPrintButton()->isEnabled());
  type(editor->priceField()->edit(), QStringLiteral("1000"));  // an extra zero
  // The guard will answer no. Going from 100 to 1000 is reported to it as too high, and the save
  // must stop there with nothing written.
  guardAnswer = false;
  editor->saveButton()->click();
  ASSERT_EQ(guardCalls.size(), 1);
  EXPECT_EQ(guardCalls[0].first().kind, PriceIssueKind::tooHigh);
  // Queries passed to count() call their result n even when it is a price and not a number of
  // rows. This one has no WHERE, which works because the table holds a single product.
  EXPECT_EQ(count(QStringLiteral("SELECT price AS n FROM Product")), 100) << "not confirmed: nothing written";
  guardAnswer = true;
  // The refused save left the page open with the typed price in it, so a second click is enough.
  // Once the guard agrees the price is written, the stock stays at 7 and the page closes.
  editor->saveButton()->click();
  EXPECT_EQ(count(QStringLiteral("SELECT price AS n FROM Product")), 1000);
  EXPECT_EQ(count(QStringLiteral("SELECT stock AS n FROM Product")), 7);
  EXPECT_EQ(infos.last(), QStringLiteral("Product updated"));
  settle();
  EXPECT_EQ(closed.size(), 1);
}

// Stock moves only with purchases, sales and counts, so the page shows it as a
// value with the note saying so. A field that took the focus and the keys but
// kept none of them made a shop believe its typed stock had been saved.
TEST_F(EditorTest, StockIsShownWithItsNoteAndNeverTakesTheKeys) {
  const qint64 milk = create(product(QStringLiteral("Milk"), 100, 7, QStringLiteral("613")));
  // Counted after the product was created, so that any difference at the end comes from the form
  // alone.
  const qint64 movements = count(QStringLiteral("SELECT COUNT(*) AS n FROM StockMovement"));
  // The price guard must not hold back the saves in the loop, which are about stock.
  guardAnswer = true;
  // Without an id the case is a new product. The text expected in the stock field is also the
  // stock expected in the row after saving: 0 for the new one, 7 for the milk.
  struct Case {
    const char* what;
    std::optional<qint64> id;
    QString shown;
  };
  for (const Case& c : {Case{"new product", std::nullopt, QStringLiteral("0")},
                        Case{"edited product", milk, QStringLiteral("7")}}) {
    SCOPED_TRACE(c.what);
    auto editor = open(c.id);
    EXPECT_EQ(editor->stockField()->value(), c.shown);
    EXPECT_TRUE(anyLabelContains(editor.get(), QStringLiteral("Changes with purchases, sales and stock counts")));
    // Without a line edit inside there is nothing in the stock field that could take typed
    // characters.
    EXPECT_TRUE(editor->stockField()->findChildren<QLineEdit*>().isEmpty());

    // Typing the name also gives that field the focus, so the click on the stock that follows has
    // a place to steal it from.
    type(editor->nameField()->edit(), QStringLiteral("Soap"));
    QTest::mouseClick(editor->stockField(), Qt::LeftButton, {}, editor->stockField()->rect().center());
    EXPECT_FALSE(editor->stockField()->isAncestorOf(editor->focusWidget())) << "a click leaves the focus where it was";
    // The pack price is the field just before the stock. Tab from there has to skip the stock and
    // land on the low stock alert.
    type(editor->packPriceField()->edit(), QStringLiteral("90"));
    QTest::keyClick(editor->packPriceField()->edit(), Qt::Key_Tab);
    EXPECT_EQ(editor->focusWidget(), editor->alertField()->edit()) << "Tab goes to the next field one can type in";

    type(editor->priceField()->edit(), QStringLiteral("120"));
    editor->saveButton()->click();
    settle();
    // The new product starts at 0. In the second case this is the milk under its new name, with
    // its 7 units untouched.
    EXPECT_EQ(count(QStringLiteral("SELECT stock AS n FROM Product WHERE name = 'Soap'")), c.shown.toLongLong());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Product WHERE name = 'Soap'")), 1);
    // Clears the soap of the first case, since the second one renames the milk to Soap and expects
    // exactly one row of that name. The id condition keeps the milk itself when this runs after
    // the second case.
    db.run(QStringLiteral("DELETE FROM Product WHERE name = 'Soap' AND id != ?"), {milk});
  }
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM StockMovement")), movements) << "the form moves no stock";
}

TEST_F(EditorTest, LiveWarningsFollowThePrices) {
  auto editor = open(std::nullopt);
  // Selling at 80 what was bought at 100 must show the warning while the fields are being typed,
  // with no save involved.
  type(editor->priceField()->edit(), QStringLiteral("80"));
  type(editor->purchaseField()->edit(), QStringLiteral("100"));
  EXPECT_TRUE(editor->belowCostWarning()->isVisibleTo(editor.get()));
  type(editor->priceField()->edit(), QStringLiteral("100"));
  type(editor->purchaseField()->edit(), QString());
  // 120 stands above the retail price of 100, so the warning names the semi-wholesale price while
  // the wholesale price is still empty.
  type(editor->semiField()->edit(), QStringLiteral("120"));
  EXPECT_EQ(editor->levelWarning()->property("plainText").toString(),
            QStringLiteral("The semi-wholesale price is above the retail price."));
  type(editor->wholesaleField()->edit(), QStringLiteral("120"));
  EXPECT_TRUE(editor->levelWarning()->property("plainText").toString().contains(QStringLiteral("wholesale price")));
  EXPECT_FALSE(editor->belowCostWarning()->isVisibleTo(editor.get()));
}

TEST_F(EditorTest, MissingProductCannotBeSaved) {
  // No row has this id, and opening the page must not throw.
  auto editor = open(987654321);
  // A missing product loads as an empty form without stock: nothing can be saved.
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  // The three missing items come in one label, in a fixed order with a bullet between them. The
  // stock is among them only because no product was loaded; a new product starts with a stock of
  // 0.
  EXPECT_EQ(editor->missingLabel()->text(),
            QStringLiteral("Product name is required • Enter a selling price • Enter the stock quantity"));
}

// Runs the products page over four products that differ in stock, threshold and purchase price,
// with two categories of which only Drinks has a product.
class ProductsPageTest : public CatalogScreensFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the categories and products below are written to
    // the database it prepares.
    CatalogScreensFixture::SetUp();
    const qint64 drinks = createCategory(QStringLiteral("Drinks"), 0xFF2196F3);
    createCategory(QStringLiteral("Grocery"), 0xFF4CAF50);
    // This stock of 5 stands exactly at the product's threshold of 5. The semolina below has the
    // same stock and no threshold, so the two differ only in whether a low level applies.
    Product low = product(QStringLiteral("Lait UHT 1L"), 120, 5, QStringLiteral("6130001"));
    low.lowStockThreshold = 5;
    low.purchasePrice = 95;
    low.categoryId = drinks;
    Product ok = product(QStringLiteral("Semoule fine 1kg"), 160, 5, QStringLiteral("6130002"));
    ok.purchasePrice = 120;
    // A stock below zero is possible, and its badge is expected to read "Out of stock" like an
    // empty one.
    Product out = product(QStringLiteral("Café moulu 250g"), 420, -3, QStringLiteral("6130003"));
    Product capital = product(QStringLiteral("Huile 5L"), 1250, 4, QStringLiteral("6130004"));
    // 4 units bought at 120 make a capital of 480, the figure the tests look for in this product's
    // row.
    capital.purchasePrice = 120;
    capitalId = create(low);
    create(ok);
    create(out);
    // The list shows the newest first, so the order of these calls decides the rows: this oil
    // comes first and the milk last. The tests use its id to find the row with the known capital.
    capitalId = create(capital);
  }
  // Only the width varies between tests; the height is fixed at 760. A test that needs another
  // height builds its own page.
  std::unique_ptr<ProductsScreen> open(int width = 1100) {
    auto screen = std::make_unique<ProductsScreen>(env);
    screen->resize(width, 760);
    screen->show();
    settle();
    return screen;
  }
  qint64 capitalId = 0;
  // The list's row of a product, -1 when it shows none.
  static int rowOf(ProductsScreen& page, qint64 id) {
    for (int row = 0; row < page.shownCount(); ++row)
      if (page.rowList()->rowKey(row) == id) return row;
    return -1;
  }
  // Joins the row's columns into one text, so a test can look for a figure without knowing which
  // column holds it.
  static QString rowText(ProductsScreen& page, int row) { return page.rowList()->rowTexts(row).join(QLatin1Char('|')); }
  // A left click on the list's viewport, as a person's press and release.
  static void clickList(ProductsScreen& page, const QPoint& at) {
    QTest::mouseClick(page.rowList()->viewport(), Qt::LeftButton, {}, at);
  }
};

TEST_F(ProductsPageTest, ListShowsStockLevelsAndCapital) {
  auto page = open();
  ASSERT_EQ(page->shownCount(), 4);
  QStringList badges;
  // The fourth text of a row is its stock badge. value() gives an empty string for a row with
  // fewer texts, so a missing badge fails the comparison below and does not stop the program.
  for (int row = 0; row < page->shownCount(); ++row) badges << page->rowList()->rowTexts(row).value(3);
  // Newest first.
  EXPECT_EQ(badges, (QStringList{QStringLiteral("4"), QStringLiteral("Out of stock"), QStringLiteral("5"),
                                 QStringLiteral("5")}));
  const int huile = rowOf(*page, capitalId);
  ASSERT_GE(huile, 0);
  // 120 paid for each of the 4 units in stock gives 480.
  EXPECT_TRUE(rowText(*page, huile).contains(QStringLiteral("480"))) << rowText(*page, huile).toStdString();
  EXPECT_EQ(stockLevelColor(ProductStockLevel::low), QColor(0xEF, 0x6C, 0x00));
}

// The ⋮ menu of a product opens inside the window, whichever side the
// button sits on (right to left puts it at the window's left edge).
TEST_F(ProductsPageTest, TheActionsMenuOpensInsideTheWindow) {
  for (const bool rtl : {false, true}) {
    // The direction is set on the whole application, and before the page is built. It has to be
    // put back at the end of the test, or the tests that follow would run mirrored.
    QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    auto page = open(800);
    ASSERT_EQ(page->shownCount(), 4);
    for (int row = 0; row < page->shownCount(); ++row) {
      const QRect actions = page->actionsRect(row);
      ASSERT_TRUE(actions.isValid());
      // One menu serves the rows and exists before it is first opened, so the test can take hold
      // of it ahead of the click.
      QMenu* menu = page->actionsMenu();
      ASSERT_TRUE(menu);
      clickList(*page, actions.center());
      // The menu may open in a later turn of the event loop, so the test waits for it, for at most
      // two seconds.
      ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
      // A menu is a window of its own and gives its geometry in screen coordinates, so the page's
      // rectangle is converted to the same.
      const QRect window(page->mapToGlobal(QPoint(0, 0)), page->size());
      EXPECT_TRUE(window.contains(menu->geometry()))
          << rtl << " menu " << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->width() << "x"
          << menu->height();
      // An open popup would take the next click for itself, so it is closed before the next row's
      // button is pressed.
      menu->hide();
    }
  }
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(ProductsPageTest, DeleteWithoutPermissionAsksNothing) {
  // The right is taken away before the page is opened. The actions below are called directly,
  // which shows that they check the right themselves and do not rely on hidden buttons.
  session = cashierSession();
  auto page = open();
  const Product first = *productList->state().products->first().id ? productList->state().products->first() : Product{};
  page->deleteProduct(first);
  // The refusal has to come before the question: one error, no confirmation asked and the four
  // products still there.
  EXPECT_EQ(errors, QStringList{translate(QStringLiteral("noPermission"))});
  EXPECT_TRUE(confirms.isEmpty());
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Product")), 4);

  // Adding a category needs the same right as the catalog settings.
  nextCategory = NewCategoryInput{QStringLiteral("Snacks"), 0xFFFF9800};
  page->addCategory();
  // One error comes from the deletion and one from the category, and the two categories of the
  // set-up are unchanged.
  EXPECT_EQ(errors.size(), 2);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Category")), 2);

  // The page stays open while the session changes, so the right must be looked up at each action
  // and not remembered from when the page was made.
  session = ownerSession();
  page->addCategory();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Category")), 3);
  EXPECT_EQ(infos.last(), translate(QStringLiteral("categoryCreated")));
  // The same product and the same call now lead to one question, and the answer yes leaves three
  // of the four rows.
  answers = {true};
  page->deleteProduct(first);
  EXPECT_EQ(confirms.size(), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Product")), 3);
  settle();
  EXPECT_EQ(page->shownCount(), 3);
}

// A seller allowed only to sell still sees the catalogue with its capital,
// but is not offered the buttons that could only end on "no permission".
TEST_F(ProductsPageTest, ASellerWithoutTheCatalogueRightIsNotOfferedToChangeIt) {
  struct Case {
    bool owner;
    bool offered;
  };
  // The seller's case comes last on purpose: its session stays in place for the pictures and the
  // empty catalogue further down.
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    session = c.owner ? ownerSession() : cashierSession();
    auto page = open();
    auto* add = page->findChild<QAbstractButton*>(QStringLiteral("addProduct"));
    auto* addCategory = page->findChild<QAbstractButton*>(QStringLiteral("addCategory"));
    ASSERT_TRUE(add && addCategory);
    EXPECT_EQ(add->isVisible(), c.offered) << c.owner;
    EXPECT_EQ(addCategory->isVisible(), c.offered) << c.owner;
    const int huile = rowOf(*page, capitalId);
    ASSERT_GE(huile, 0);
    EXPECT_TRUE(rowText(*page, huile).contains(QStringLiteral("480")));
    QMenu* menu = page->actionsMenu();
    ASSERT_TRUE(menu);
    clickList(*page, page->actionsRect(huile).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
    for (QAction* a : menu->actions()) {
      // Printing labels changes nothing in the catalogue, so it is enabled for both. For the other
      // actions the state must equal the right: enabled for the owner, shown but disabled for the
      // seller.
      const bool changes = a->objectName() != QLatin1String("printLabels");
      EXPECT_EQ(a->isEnabled(), !changes || c.offered) << c.owner << " " << a->objectName().toStdString();
    }
    menu->hide();

    ProductDetailScreen detail(env, capitalId);
    detail.resize(1100, 900);
    detail.show();
    settle();
    ASSERT_TRUE(detail.data());
    // On the detail page the edit button is not built at all without the right, so the test looks
    // for its absence, while on the products page it asks whether the button is visible. Printing
    // is there for both.
    EXPECT_EQ(detail.content()->findChild<QAbstractButton*>(QStringLiteral("editProduct")) != nullptr, c.offered);
    EXPECT_TRUE(detail.content()->findChild<QAbstractButton*>(QStringLiteral("print")));
  }
  for (const QString& lang : {QStringLiteral("fr"), QStringLiteral("ar")}) {
    setLanguage(lang);
    auto page = open(1000);
    grab(page.get(), QStringLiteral("catalog_products_seller_") + lang);
    ProductDetailScreen detail(env, capitalId);
    detail.resize(1000, 800);
    detail.show();
    settle();
    grab(&detail, QStringLiteral("catalog_detail_seller_") + lang);
  }
  // Back to English, and still in the seller's session, for the empty catalogue that follows.
  setLanguage(QStringLiteral("en"));
  // An empty catalogue offers no "add a product" action to the seller.
  ASSERT_TRUE(db.execute(QStringLiteral("DELETE FROM Product"), {}).isSuccess());
  auto empty = open();
  ASSERT_TRUE(empty->emptyView());
  // The empty view may hold such a button as long as it stays hidden, so each one found is checked
  // for visibility.
  for (QAbstractButton* b : empty->emptyView()->findChildren<QAbstractButton*>())
    EXPECT_FALSE(b->isVisible()) << b->text().toStdString();
}

TEST_F(ProductsPageTest, ScannedCodeOpensTheProductOrTheCreatePage) {
  auto page = open();
  // The code that the page will receive as if it had been scanned or typed. It belongs to the
  // semolina, so the page asks a question that carries the product's name and the answer yes opens
  // the editor.
  nextBarcode = QStringLiteral("6130002");
  answers = {true};
  page->scanOrEnterBarcode();
  ASSERT_EQ(confirms.size(), 1);
  EXPECT_EQ(confirms[0].title, QStringLiteral("Semoule fine 1kg"));
  EXPECT_TRUE(pushed.last().startsWith(QStringLiteral("/products/product-edit/")));
  // No product has this code, so it goes to the create page. The & would otherwise end the query
  // value and the space would break the address, so they travel as %26 and %20 and the code
  // arrives whole.
  nextBarcode = QStringLiteral("A&B 1");
  page->scanOrEnterBarcode();
  EXPECT_EQ(pushed.last(), QStringLiteral("/products/product-create?barcode=A%26B%201"));
}

// A seller who may only sell is offered the scanned product's page, and an
// unknown code is told, not sent to a product editor that would refuse.
TEST_F(ProductsPageTest, ASellersScanOpensTheProductPageNotTheEditor) {
  session = cashierSession();
  auto page = open();
  nextBarcode = QStringLiteral("6130002");
  answers = {true};
  page->scanOrEnterBarcode();
  ASSERT_EQ(confirms.size(), 1);
  // The question comes as it does for the owner, but its button names the product's page, because
  // that is where the answer yes leads a seller.
  EXPECT_EQ(confirms[0].confirmLabel, translate(QStringLiteral("productDetail")));
  ASSERT_FALSE(pushed.isEmpty());
  EXPECT_TRUE(pushed.last().startsWith(QStringLiteral("/products/product-detail/"))) << pushed.last().toStdString();
  // Remembered so that the unknown code can be shown to open nothing: the count must stay the
  // same, and the error must quote the code.
  const qsizetype pushes = pushed.size();
  nextBarcode = QStringLiteral("999000111");
  page->scanOrEnterBarcode();
  EXPECT_EQ(pushed.size(), pushes);
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_TRUE(errors.last().contains(QStringLiteral("999000111")));
}

// A search that finds nothing says so, in the list and in the grid, and
// the products come back with the search cleared.
TEST_F(ProductsPageTest, ASearchThatFindsNothingSaysSo) {
  for (const bool grid : {false, true}) {
    // toggle() flips the view, so it is called only when the current view is not the wanted one.
    // The setting outlives each page and carries over from one round to the next.
    if (gridView->isGrid() != grid) gridView->toggle();
    for (const char* lang : {"fr", "ar"}) {
      setLanguage(QString::fromLatin1(lang));
      auto page = open(1000);
      // A text that occurs in none of the four products, so the empty view comes from the search
      // and not from an empty catalogue.
      QTest::keyClicks(page->searchField()->edit(), QStringLiteral("zzqx"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return page->emptyView() != nullptr; }, 3000)) << lang << grid;
      EXPECT_TRUE(page->emptyView()->isVisible());
      EXPECT_TRUE(anyLabelContains(page->emptyView(), translate(QStringLiteral("noProductsFound"))));
      grab(page.get(), QStringLiteral("catalog_search_nothing_%1_%2").arg(QString::fromLatin1(lang), grid ? "grid" : "list"));
      // Clearing the field has to start a new search by itself, which brings the four products
      // back.
      page->searchField()->clear();
      ASSERT_TRUE(QTest::qWaitFor([&] { return page->shownCount() == 4; }, 3000));
    }
  }
  setLanguage(QStringLiteral("en"));
}

TEST_F(ProductsPageTest, SearchWaitsForTheLastKeystroke) {
  auto page = open();
  // The page has already loaded the list on opening, so the loads caused by typing are counted
  // from here.
  const int before = productList->loadCounter();
  // The gap after these two letters is a third of the delay. The third letter must start the delay
  // afresh; if it did not, "la" would be searched on its own.
  QTest::keyClicks(page->searchField()->edit(), QStringLiteral("la"));
  QTest::qWait(ProductsScreen::kSearchDelayMs / 3);  // a typing gap, shorter than the delay
  QTest::keyClicks(page->searchField()->edit(), QStringLiteral("i"));
  // One load once the last keystroke's delay passed, and no second after it.
  ASSERT_TRUE(
      test::waitUntil([&] { return productList->loadCounter() > before; }, 10 * ProductsScreen::kSearchDelayMs));
  // A load still pending from the first two letters would fire within one more delay, so the test
  // watches that long for a second one.
  EXPECT_TRUE(
      test::neverWithin([&] { return productList->loadCounter() > before + 1; }, ProductsScreen::kSearchDelayMs));
  EXPECT_EQ(productList->loadCounter(), before + 1);
  EXPECT_EQ(productList->state().query, QStringLiteral("lai"));
  // "lai" finds only the milk, whose name begins with "Lait", so the search ignores case.
  ASSERT_EQ(page->shownCount(), 1);
  // Enter searches without the delay, but the text is the one already shown, so no further load
  // may be counted.
  QTest::keyClick(page->searchField()->edit(), Qt::Key_Return);
  EXPECT_EQ(productList->loadCounter(), before + 1) << "the same text again does nothing";
}

TEST_F(ProductsPageTest, ChipsFilterAndTheSameChipDeselects) {
  auto page = open();
  ASSERT_EQ(page->chips().size(), 3);  // all, Grocery, Drinks (newest first)
  QPushButton* drinks = nullptr;
  for (ChipButton* c : page->chips())
    if (c->text() == QStringLiteral("Drinks")) drinks = c;
  ASSERT_TRUE(drinks);
  // Only the milk was put in Drinks, so one row remains.
  drinks->click();
  settle();
  EXPECT_EQ(page->shownCount(), 1);
  // The chip is looked up again by its text, so this step does not depend on the first one having
  // survived the reload.
  for (ChipButton* c : page->chips())
    if (c->text() == QStringLiteral("Drinks")) c->click();
  settle();
  EXPECT_EQ(page->shownCount(), 4);
  // The filter has to be gone from the list's state as well, not only from the rows on screen.
  EXPECT_FALSE(productList->state().categoryId);
}

// The categories are read again at every visit; the same ones keep their
// chips rather than being made anew.
TEST_F(ProductsPageTest, ReadingTheSameCategoriesAgainKeepsTheChips) {
  auto page = open();
  // A list of pointers: the comparison below holds only if the very same chip objects are still
  // there in the same order. Chips with equal texts made anew would fail it.
  const QList<ChipButton*> before = page->chips();
  ASSERT_EQ(before.size(), 3);
  categoryList->load();
  settle();
  EXPECT_EQ(page->chips(), before);
  // A category that was really added must still get its chip, so keeping the old ones may not mean
  // ignoring the new reading.
  createCategory(QStringLiteral("Snacks"), 0xFFFF9800);
  categoryList->load();
  settle();
  EXPECT_EQ(page->chips().size(), 4);
}

// The categories read again at each visit are the read worker's, and its
// answer, older than a deletion made meanwhile, does not bring the row back.
TEST_F(ProductsPageTest, TheCategoriesAreReadOnTheWorkerAndADeletionMeanwhileHolds) {
  // The worker reads the same database file, and it is given to the category list before the page
  // is opened so that the very first reading goes through it.
  auto reads = std::make_shared<ReadWorker>(db.filePath());
  categoryList->setReads(reads);
  // Counts the statements on the window's own connection that read from the Category table. A
  // reading done by the worker does not pass here, which is what makes the expected zero
  // meaningful.
  test::StatementCount uiReads(db.db(),
                               [](const char* sql) { return std::strstr(sql, "FROM \"Category\"") != nullptr; });
  auto page = open();
  ASSERT_TRUE(test::waitUntil([&] { return page->chips().size() == 3; }));
  EXPECT_EQ(uiReads.count(), 0) << "the visit read the categories on the UI connection";
  // The count ends here because the category created and deleted below may use the window's
  // connection.
  uiReads.stop();

  const qint64 snacks = createCategory(QStringLiteral("Snacks"), 0xFFFF9800);
  // Queues a reading that will still contain Snacks, since the deletion has not been made yet.
  categoryList->loadLater();
  // The worker has read (Snacks there) once a job posted after it starts; its
  // answer waits for this thread.
  std::atomic_bool readDone = false;
  // The loop below waits without letting the window's events run. That is deliberate: turning the
  // event loop would deliver the worker's answer before the deletion, and the order under test
  // would be lost. The flag is captured by reference and stays alive because the thread does not
  // go on until it is set.
  reads->run(
      nullptr, QStringLiteral("after"), [&](ReadContext&) { return readDone = true; }, [](Result<bool>) {});
  while (!readDone) QThread::yieldCurrentThread();
  // At this point the worker has read Snacks but its answer has not been taken in, so the answer
  // is older than this deletion.
  ASSERT_TRUE(categoryList->deleteCategory(snacks));
  // The answer is let in now and must be finished with before the list is checked, or the test
  // would pass simply by looking too early.
  ASSERT_TRUE(test::waitUntil([&] { return !categoryList->state().isLoading && reads->pendingJobs() == 0; }));
  settle();
  for (const Category& c : categoryList->state().categories) EXPECT_NE(c.id, std::optional<qint64>(snacks));
  EXPECT_EQ(page->chips().size(), 3);
}

// A product's stored picture is read after the rows are shown and drawn in
// its row when it comes.
TEST_F(ProductsPageTest, AStoredPictureComesInAfterTheRows) {
  QTemporaryDir pictures;
  ImageStore images;
  images.setFolder(pictures.path());
  env.images = &images;
  // A made-up reference of the form kept in the product's row. The picture is saved where the
  // store expects it for that reference, so no import is needed.
  const QString reference = QStringLiteral("img:") + QString(40, QLatin1Char('a'));
  QImage red(240, 180, QImage::Format_RGB32);
  red.fill(QColor(220, 20, 20));
  ASSERT_TRUE(red.save(*images.fileFor(reference, true), "JPG"));
  Product pictured = product(QStringLiteral("Tomates 1kg"), 90, 12, QStringLiteral("6130009"));
  pictured.imageUrl = reference;
  const qint64 id = create(pictured);
  auto page = open();
  const int row = rowOf(*page, id);
  ASSERT_GE(row, 0);
  // The picture box is the row's leading square, between the card's edge and its name.
  const QRect card = page->rowList()->rowRect(row);
  // The point lies 37 pixels in from the card's left edge and 4 above its middle, which holds for
  // a left to right layout. A change to the row's padding or picture size has to be followed here.
  const QPoint inPicture(card.left() + 11 + 26, card.top() + card.height() / 2 - 4);
  const auto pixel = [&] { return page->rowList()->viewport()->grab().toImage().pixelColor(inPicture); };
  // The row is painted first without its picture, so the pixel is taken again from a fresh grab
  // until it turns red. JPEG changes colours slightly, hence a range around 220, 20, 20 and not an
  // exact match.
  EXPECT_TRUE(test::waitUntil([&] {
    const QColor c = pixel();
    return c.red() > 180 && c.green() < 80 && c.blue() < 80;
  })) << pixel().name().toStdString();
}

// The reload at every visit answers in a moment over the rows shown: the
// page's loading bar, which would push the list down and back, shows only
// for a load that takes a while.
TEST_F(ProductsPageTest, OnlyASlowReloadShowsTheLoadingBar) {
  // The ordinary way to fetch a page, kept so that the test's list can still give real answers
  // when it chooses to.
  ProductPageFetch inPlace = productPageFetchOf(products);
  bool hold = false;
  std::vector<std::pair<ListQuery, ProductPageReply>> held;
  // A list of the test's own, whose fetches pass straight through until hold is set and are then
  // put aside with their reply. It is declared before the page, so the page goes first when the
  // test ends.
  ProductListNotifier list(
      [&](const ListQuery& query, ProductPageReply reply) {
        if (hold)
          held.emplace_back(query, std::move(reply));
        else
          inPlace(query, std::move(reply));
      },
      [this] { return env.ownerId(); });
  env.productList = &list;
  auto page = open();
  ASSERT_EQ(page->shownCount(), 4);
  // Only the page's direct children are searched, so a progress bar nested deeper does not count.
  QList<QProgressBar*> bars = page->findChildren<QProgressBar*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(bars.size(), 1);
  QProgressBar* bar = bars.first();
  bool barShown = false;
  // Looks at the bar at each change of the list. A bar that appeared and vanished again before the
  // end of the wait would otherwise be missed.
  QObject::connect(&list, &ProductListNotifier::changed, page.get(), [&] { barShown = barShown || !bar->isHidden(); });
  // Answers the oldest request put aside. It is taken out of the queue before the reply is given,
  // so a new request caused by the reply finds the queue in order.
  const auto answer = [&] {
    auto [query, reply] = std::move(held.front());
    held.erase(held.begin());
    inPlace(query, std::move(reply));
  };

  hold = true;
  list.refresh();
  ASSERT_EQ(held.size(), 1u);
  // The answer comes with the next turn of the event loop, which stands for a quick reload. The
  // bar may not have shown even for a moment.
  QTimer::singleShot(0, page.get(), answer);
  ASSERT_TRUE(test::waitUntil([&] { return !list.state().isLoading; }));
  settle();
  EXPECT_FALSE(barShown || !bar->isHidden()) << "a quick reload showed the loading bar";
  EXPECT_EQ(page->shownCount(), 4);

  // This time nothing answers until the bar is seen, so the load lasts as long as the page needs
  // to call it slow. Once answered, the bar must be gone at once, without a further wait.
  list.refresh();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(test::waitUntil([&] { return bar->isVisible(); })) << "a slow reload says nothing";
  answer();
  EXPECT_TRUE(bar->isHidden());
  // The replacement list is local to this test, so the fixture's own is put back before it
  // disappears.
  env.productList = productList.get();
}

TEST_F(ProductsPageTest, LongListsPageNearTheEnd) {
  // Together with the four of the set-up there are 84 products, enough for two full pages of 30
  // and part of a third.
  for (int i = 0; i < 80; ++i) create(product(QStringLiteral("Bulk %1").arg(i), 10 + i, i));
  auto page = open();
  EXPECT_EQ(page->shownCount(), 30);
  QScrollBar* bar = page->listArea()->verticalScrollBar();
  // Reaching the end asks for one more page and no more: 30 rows become 60 and not the whole list.
  bar->setValue(bar->maximum());
  settle();
  EXPECT_EQ(page->shownCount(), 60);
}

// The list paints its rows: a page of products makes no widget per product,
// and a click, the keyboard and the ⋮ button act on the row they are on, in
// either direction.
TEST_F(ProductsPageTest, TheListsRowsArePaintedAndStillOpenTheirProduct) {
  // The measure for the comparison below is a page with only the four products. That page is
  // temporary and is gone by the end of this statement.
  const qsizetype fewWidgets = open()->findChildren<QWidget*>().size();
  for (int i = 0; i < 40; ++i) create(product(QStringLiteral("Bulk %1").arg(i), 10 + i, i));
  for (const bool rtl : {false, true}) {
    QApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    auto page = open();
    ASSERT_EQ(page->shownCount(), 30);
    // Thirty rows must need exactly as many widgets as four did. The same count is expected in
    // both directions.
    EXPECT_EQ(page->findChildren<QWidget*>().size(), fewWidgets) << "widgets made per product";
    PaintedList* list = page->rowList();
    const QRect first = list->rowRect(0);
    // The id is taken from the row itself, so the test does not depend on which product happens to
    // be first.
    const qint64 firstId = list->rowKey(0);
    clickList(*page, first.center());
    ASSERT_FALSE(pushed.isEmpty());
    EXPECT_EQ(pushed.last(), QStringLiteral("/products/product-detail/%1").arg(firstId));
    // The ⋮ button at the row's end opens the row's menu, not the product.
    const QRect actions = page->actionsRect(0);
    // The button stands at the end of the row: right of the middle when reading left to right,
    // left of it the other way round.
    EXPECT_EQ(actions.center().x() < first.center().x(), rtl);
    const qsizetype pushes = pushed.size();
    clickList(*page, actions.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->actionsMenu()->isVisible(); }, 2000));
    // The click on the button must not count as a click on the row too, so no page has been
    // opened.
    EXPECT_EQ(pushed.size(), pushes);
    page->actionsMenu()->hide();
    // Down from the first row, then Enter, opens the second product.
    list->setFocus();
    // The start is set explicitly, so that one step down is sure to mean the second row.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(pushed.last(), QStringLiteral("/products/product-detail/%1").arg(list->rowKey(1)));
  }
  // The direction belongs to the whole application and is put back for the tests after this one.
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

// At the end of a list longer than the window, the floating scan and add
// buttons leave the last tile's stock badge in sight, in the list and in the
// grid, at 800×600 and 1280×720.
TEST_F(ProductsPageTest, TheFloatingButtonsLeaveTheLastStockBadgeInSight) {
  // With the four of the set-up this makes 20 products. They fit in one page of the list, so the
  // end of the scroll is the real end and no further page arrives during the measuring.
  for (int i = 0; i < 16; ++i) create(product(QStringLiteral("Article %1").arg(i), 10 + i, 100 + i));
  for (const QSize size : {QSize(800, 600), QSize(1280, 720)}) {
    for (const bool grid : {false, true}) {
      if (gridView->isGrid() != grid) gridView->toggle();
      // Built here and not with open(), whose height is fixed, because the window's height is part
      // of what is tested.
      auto page = std::make_unique<ProductsScreen>(env);
      page->resize(size);
      page->show();
      ASSERT_TRUE(test::waitUntil([&] { return page->shownCount() == 20; }, 5000));
      QScrollBar* bar = page->listArea()->verticalScrollBar();
      // The scroll range stays at zero until the list is laid out, and scrolling to its end would
      // then do nothing.
      ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 0; }, 5000));
      bar->setValue(bar->maximum());
      ASSERT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum(); }, 5000));
      const QString name = QStringLiteral("catalog_products_end_%1_%2x%3")
                               .arg(grid ? QStringLiteral("grid") : QStringLiteral("list"))
                               .arg(size.width())
                               .arg(size.height());
      // The picture is taken before the checks, so it is there to look at when one of them fails.
      grab(page.get(), name);
      // The last card is the bottom row's (the grid's last row may hold several).
      QRect inView;  // in the list's viewport
      // The grid's cards are widgets with a badge inside, while the list's rows are painted and
      // have none. The list is therefore asked for the rectangle in which it draws the badge.
      if (grid) {
        auto* badge = page->tiles().last()->findChild<ProductStockBadge*>();
        ASSERT_TRUE(badge) << name.toStdString();
        inView = QRect(badge->mapTo(page->listArea()->viewport(), QPoint(0, 0)), badge->size());
      } else {
        inView = page->badgeRect(page->shownCount() - 1);
        ASSERT_TRUE(inView.isValid()) << name.toStdString();
      }
      // The badge is known in the viewport's coordinates and the buttons in those of their
      // parents, so both are brought to the page before they are compared.
      const QRect badgeRect(page->listArea()->viewport()->mapTo(page.get(), inView.topLeft()), inView.size());
      for (QAbstractButton* button : {page->barcodeButton(), page->addProductButton()}) {
        if (!button->isVisible()) continue;
        const QRect buttonRect(button->mapTo(page.get(), QPoint(0, 0)), button->size());
        EXPECT_FALSE(buttonRect.intersects(badgeRect))
            << name.toStdString() << ": " << button->objectName().toStdString() << " covers the badge";
      }
      // Not being covered is not enough: the whole badge must lie inside the viewport once the
      // list is scrolled to its end.
      EXPECT_TRUE(page->listArea()->viewport()->rect().contains(inView))
          << name.toStdString() << ": the badge is not in sight at the end of the list";
    }
  }
}

TEST_F(ProductsPageTest, GrabsInArabicAndFrench) {
  for (const QString& lang : {QStringLiteral("ar"), QStringLiteral("fr")}) {
    setLanguage(lang);
    InMemoryPreferences themePrefs;
    (void)themePrefs.setString(QStringLiteral("selected_brightness"), QStringLiteral("light"));
    ThemeNotifier theme(themePrefs);
    // Each language starts from the list view, so the pictures are the same whatever view was set
    // before.
    if (gridView->isGrid()) gridView->toggle();
    {
      auto page = open(1100);
      grab(page.get(), QStringLiteral("catalog_products_list_") + lang);
      page->gridToggle()->click();
      settle();
      EXPECT_TRUE(page->tiles().first()->objectName().startsWith(QStringLiteral("grid-")));
      // Come from the list, the grid still lays its cards side by side.
      ASSERT_GE(page->tiles().size(), 2);
      // Two cards at the same height stand next to each other. A grid that kept the list's single
      // column would put the second one lower.
      EXPECT_EQ(page->tiles().at(1)->y(), page->tiles().at(0)->y()) << lang.toStdString();
      grab(page.get(), QStringLiteral("catalog_products_grid_") + lang);
      page->resize(620, 760);
      page->listToggle()->click();
      settle();
      grab(page.get(), QStringLiteral("catalog_products_narrow_") + lang);
    }
    {
      auto editor = std::make_unique<ProductEditorScreen>(env, capitalId);
      editor->resize(1200, 900);
      editor->show();
      settle();
      // A price of 100 below a cost of 120 brings up the below-cost warning, so the picture shows
      // it as well.
      type(editor->priceField()->edit(), QStringLiteral("100"));
      type(editor->purchaseField()->edit(), QStringLiteral("120"));
      grab(editor.get(), QStringLiteral("catalog_editor_") + lang);
    }
    {
      // Most of the optional fields are filled, so the picture shows the detail page with nearly
      // all its rows in use.
      Product p = product(
          lang == QStringLiteral("ar") ? QStringLiteral("حليب كامل الدسم 1 لتر") : QStringLiteral("Lait entier 1L"),
          130, 24, QStringLiteral("6131234567890"));
      p.wholesalePrice = 40;
      p.wholesaleQuantity = 1;
      p.quantityInCarton = 12;
      p.purchasePrice = 95;
      p.averageCost = 98;
      p.retailUnit = QStringLiteral("piece");
      p.wholesaleUnit = QStringLiteral("carton");
      p.lowStockThreshold = 6;
      p.expiryDate = QStringLiteral("2020-01-31");
      p.description = QStringLiteral("UHT");
      const qint64 id = create(p);
      auto detail = std::make_unique<ProductDetailScreen>(env, id);
      detail->resize(1100, 900);
      detail->show();
      settle();
      grab(detail.get(), QStringLiteral("catalog_detail_") + lang);
    }
  }
}

TEST_F(CatalogScreensFixture, DetailShowsThePackPrice) {
  Product p = product(QStringLiteral("Water 0.5L"), 45, 0, QStringLiteral("777"));
  p.wholesalePrice = 40;
  p.wholesaleQuantity = 1;
  // 12 pieces to a carton at 40 each make 480, which the row must show next to the price of one
  // piece.
  p.quantityInCarton = 12;
  p.wholesaleUnit = QStringLiteral("carton");
  const qint64 id = create(p);
  ProductDetailScreen detail(env, id);
  detail.resize(1000, 800);
  detail.show();
  settle();
  ASSERT_TRUE(detail.data());
  auto* row = detail.content()->findChild<QWidget*>(QStringLiteral("wholesaleRow"));
  ASSERT_TRUE(row);
  const QString value = row->findChild<QLabel*>(QStringLiteral("value"))->text();
  // The expected text is built with the page's own money formatter, so a change of the currency's
  // format does not break the test. The 480 is written out, which keeps the multiplication itself
  // under test.
  EXPECT_EQ(value, formatMoney(40) + QStringLiteral(" • Carton: ") + formatMoney(480));
  EXPECT_TRUE(anyLabelContains(detail.content(), QStringLiteral("Out of stock")));
  // Users without the purchases right see no buy button.
  EXPECT_TRUE(detail.content()->findChild<QAbstractButton*>(QStringLiteral("buyProduct")));
  // The detail page builds its content when it loads, so the new session takes effect with the
  // next load().
  session = cashierSession();
  detail.load();
  EXPECT_FALSE(detail.content()->findChild<QAbstractButton*>(QStringLiteral("buyProduct")));

  // A product that does not exist leaves the page without data and must not throw.
  ProductDetailScreen missing(env, 424242);
  missing.show();
  settle();
  EXPECT_FALSE(missing.data());
}

// The picker's painted tiles, left to right and right to left, at the
// till's widths: nothing covers another part (the remove button the cart's
// badge or the price, the price the name), a long name wraps onto more lines
// inside its own tile, and a tap on the remove button is not a pick.
TEST_F(CatalogScreensFixture, PickerTilesKeepEachPartInSight) {
  const QString longName = QStringLiteral("Huile de tournesol vierge extra pressée à froid, bouteille de 5 litres");
  // The long name comes with a six-digit price on purpose: a wide price is the first to run into
  // the name or the remove button.
  create(product(longName, 165000, 7, QStringLiteral("333")));
  create(product(QStringLiteral("Cake"), 60, 5, QStringLiteral("222")));
  // Picks and removals go into one list, the removals with a minus in front, so both what happened
  // and its order can be compared at the end.
  QStringList picks;
  ProductPickerOptions o;
  o.pick = [&](const Product& p) {
    picks << p.name;
    return true;
  };
  // Both products get a quantity in the cart, so the two tiles have the badge and the remove
  // button and are as crowded as they can be.
  o.describe = [](ProductPickerTileData& tile) { tile.inCart = 12; };
  o.removeOne = [&](const Product& p) { picks << QStringLiteral("-") + p.name; };
  for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
    for (const int width : {320, 430}) {  // the picker beside the cart at 1000 and 1280
      ProductPickerPanel panel(env, o);
      panel.setLayoutDirection(dir);
      panel.resize(width, 600);
      panel.show();
      ASSERT_TRUE(QTest::qWaitFor([&] { return panel.tiles().size() == 2; }, 5000));
      // The tiles exist before they are laid out, and their areas mean nothing until they have a
      // width.
      ASSERT_TRUE(QTest::qWaitFor([&] { return panel.tiles().first()->width() > 0; }, 5000));
      const QString name = QStringLiteral("catalog_picker_tiles_%1_%2")
                               .arg(dir == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"))
                               .arg(width);
      for (ProductPickerTile* tile : panel.tiles()) {
        const std::string what = name.toStdString() + " " + tile->nameText().toStdString();
        ASSERT_TRUE(tile->removeButton()) << what;
        // The remove button is a child of the tile, so its geometry is in the same coordinates as
        // the areas the tile reports.
        const QRect remove = tile->removeButton()->geometry();
        EXPECT_FALSE(tile->inCartArea().isEmpty()) << what;
        EXPECT_EQ(tile->inCartText(), QStringLiteral("×12"));
        EXPECT_FALSE(remove.intersects(tile->inCartArea())) << what;
        EXPECT_FALSE(remove.intersects(tile->priceArea())) << what;
        EXPECT_FALSE(tile->inCartArea().intersects(tile->priceArea())) << what;
        EXPECT_FALSE(tile->priceArea().intersects(tile->nameArea())) << what;
        EXPECT_FALSE(tile->priceArea().intersects(tile->detailArea())) << what;
        EXPECT_TRUE(tile->rect().contains(tile->inCartArea())) << what;
        EXPECT_TRUE(tile->rect().contains(remove)) << what;
        // The name needs more height when it wraps. Its area must be at least that high, or the
        // last line would be cut off.
        EXPECT_GE(tile->nameArea().height(), tile->nameHeight()) << what << ": the name is cut";
        EXPECT_LE(tile->nameArea().bottom(), tile->detailArea().top()) << what;
      }
      ProductPickerTile* oil = nullptr;
      ProductPickerTile* cake = nullptr;
      // The two tiles are told apart by name, so their order in the panel does not matter.
      for (ProductPickerTile* t : panel.tiles()) (t->nameText() == longName ? oil : cake) = t;
      ASSERT_TRUE(oil && cake);
      // The short name fills one line, so the long one must need at least about two. The 2 pixels
      // taken off allow for rounding: with a line of 18, more than 34 is enough.
      EXPECT_GT(oil->nameHeight(), 2 * cake->nameHeight() - 2) << "the long name wraps";
      EXPECT_GT(oil->height(), cake->height()) << "its tile grows for it";
      grab(&panel, name);
      picks.clear();
      // The button comes first and the tile after it. If the tap on the button also counted as a
      // pick, the list would hold three entries and not two.
      oil->removeButton()->click();
      QTest::mouseClick(oil, Qt::LeftButton, {}, oil->nameArea().center());
      EXPECT_EQ(picks, (QStringList{QStringLiteral("-") + longName, longName}));
    }
  }
}

TEST_F(CatalogScreensFixture, PickerEnterPicksAndTheScanButtonIsTheHosts) {
  create(product(QStringLiteral("Cola 1L"), 100, 5, QStringLiteral("111")));
  create(product(QStringLiteral("Cake"), 60, 5, QStringLiteral("222")));
  QStringList picks;
  int scans = 0;
  ProductPickerOptions o;
  // Returning true tells the panel that the pick succeeded, and the panel then empties its search
  // field.
  o.pick = [&](const Product& p) {
    picks << p.name;
    return true;
  };
  o.scanAction = [&] { ++scans; };
  // Only the cake is in the cart, so only its tile is expected to have a remove button.
  o.describe = [](ProductPickerTileData& tile) {
    if (tile.product.name == QStringLiteral("Cake")) tile.inCart = 2;
  };
  o.removeOne = [&](const Product& p) { picks << QStringLiteral("-") + p.name; };
  ProductPickerPanel panel(env, o);
  panel.resize(420, 600);
  panel.show();
  settle();
  ASSERT_EQ(panel.tiles().size(), 2);
  // Enter follows the last letter at once. The pick therefore has to use the text just typed and
  // not the tiles left from the search before it.
  QTest::keyClicks(panel.searchField(), QStringLiteral("cola"));
  QTest::keyClick(panel.searchField(), Qt::Key_Return);
  EXPECT_EQ(picks, QStringList{QStringLiteral("Cola 1L")});
  EXPECT_EQ(panel.searchField()->text(), QString()) << "a successful pick empties the field";
  // The code in the same field finds the cake by its barcode, so a scanner that types and ends
  // with Enter works here.
  QTest::keyClicks(panel.searchField(), QStringLiteral("222"));
  QTest::keyClick(panel.searchField(), Qt::Key_Return);
  EXPECT_EQ(picks.last(), QStringLiteral("Cake"));
  // The emptied field searches again after its pause.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.controller().searchPending() && !panel.controller().state().loading; }, 5000));
  settle();
  // The tile is looked up after the search has finished, as the tiles shown before it may stand
  // for other products by now.
  ProductPickerTile* cake = nullptr;
  for (ProductPickerTile* t : panel.tiles())
    if (t->data().product.name == QStringLiteral("Cake")) cake = t;
  ASSERT_TRUE(cake && cake->removeButton());
  EXPECT_EQ(cake->data().inCartText, std::optional<QString>(QStringLiteral("×2")));
  cake->removeButton()->click();
  EXPECT_EQ(picks.last(), QStringLiteral("-Cake"));
  // The scan button is an action inside the search field and is found by its object name. The
  // panel does not scan by itself: it calls the function its host gave it.
  for (QAction* a : panel.searchField()->actions())
    if (a->objectName() == QStringLiteral("scan")) a->trigger();
  EXPECT_EQ(scans, 1);
  grab(&panel, QStringLiteral("catalog_picker_en"));
}

// A sale (or a return, an import, a pull) refreshes the product list; the
// till's picker beside the cart then shows the new stock of what it shows,
// even where the list's own page holds none of those products.
TEST_F(CatalogScreensFixture, PickerShowsTheNewStockAfterTheListIsRefreshed) {
  struct Case {
    const char* what;
    QString listQuery;  // the products page's search
    int older;          // products made after the one shown, beyond the list's page
  };
  const Case cases[] = {
      {"the products page searched something else", QStringLiteral("zzz"), 0},
      {"the product is past the list's first page", QString(), ProductListNotifier::kPageSize + 2},
  };
  // Gives each case its own product name and barcode, so the second search cannot find the first
  // case's product.
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = QStringLiteral("Biscuits réf %1").arg(++made);
    const qint64 id = create(product(name, 187, 50, QStringLiteral("61300000%1").arg(made)));
    // With two more than a full page of newer products, the one under test is pushed off the first
    // page of the list. The first case needs none, since there the search text alone keeps it out.
    for (int i = 0; i < c.older; ++i) create(product(QStringLiteral("Newer %1-%2").arg(made).arg(i), 100, 5));
    // Brings the product list into a state that does not hold the product, so the picker cannot
    // take the new stock from there and has to read it.
    productList->load(std::nullopt, c.listQuery);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !productList->state().isLoading; }, 5000));
    ProductPickerPanel panel(env, ProductPickerOptions{});
    panel.resize(420, 600);
    panel.show();
    settle();
    panel.searchField()->setText(name);
    // Nothing is returned while the product has no tile. That is kept apart from a stock of zero,
    // which would be a real value.
    auto stockShown = [&]() -> std::optional<qint64> {
      for (ProductPickerTile* t : panel.tiles())
        if (t->data().product.id == id) return t->data().product.stock;
      return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return stockShown().has_value(); }, 5000));
    ASSERT_EQ(stockShown(), std::optional<qint64>(50));
    // Sold elsewhere on this connection, as the till's sale writes it.
    db.run(QStringLiteral("UPDATE \"Product\" SET stock = stock - 1, sold = sold + 1 WHERE id = ?"), {id});
    // The update above went past the list, so this refresh is the only sign the picker gets. One
    // unit sold takes the stock from 50 to 49.
    productList->refresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stockShown() == std::optional<qint64>(49); }, 3000))
        << "shown: " << stockShown().value_or(-1);
  }
}

// A year's catalogue: the picker reads the pages it shows and no more, reads
// nothing while hidden, and a refresh after a sale keeps the tiles of the
// products that did not change.
TEST_F(CatalogScreensFixture, PickerOverManyProductsReadsOnlyWhatItShows) {
  // One transaction for the 20,000 rows, because a commit for each would make the test far slower.
  db.transaction([&] {
    for (int i = 0; i < 20000; ++i)
      db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price) VALUES (?, ?, ?, 20, 100)"),
             {qint64(5'000'000 + i), kOwner, QStringLiteral("Article %1").arg(i)});
  });
  constexpr int kPage = ProductPickerController::kPageSize;
  QWidget window;
  window.resize(420, 600);
  auto* layout = new QVBoxLayout(&window);
  auto* panel = new ProductPickerPanel(env, ProductPickerOptions{});
  layout->addWidget(panel);
  // Hidden by its own call, so showing the window does not show it along with the other children.
  panel->hide();
  window.show();
  settle();
  EXPECT_FALSE(panel->controller().state().products.has_value()) << "read while hidden";

  panel->show();
  // The number of products the panel holds, which is not the number of its tiles: those are made a
  // few at a time and may lag behind.
  const auto held = [&] { return int(panel->controller().visibleProducts().size()); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return held() >= kPage; }, 5000));
  settle();
  EXPECT_EQ(held(), kPage) << "one page fills a 600 px view";
  // A page's tiles past the view are made over the next turns of the loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->tiles().size() == kPage; }, 5000)) << panel->tiles().size();

  // Each scroll to the end reads one more page.
  QScrollBar* bar = panel->listArea()->verticalScrollBar();
  // From one page to four. Each round scrolls to the current end and waits for one more page; the
  // exact check after the settle shows that a scroll does not bring two.
  for (int page = 2; page <= 4; ++page) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 3000));
    bar->setValue(bar->maximum());
    ASSERT_TRUE(QTest::qWaitFor([&] { return held() >= page * kPage; }, 5000));
    settle();
    EXPECT_EQ(held(), page * kPage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->tiles().size() == page * kPage; }, 5000));
  }

  // Closed, then a sale refreshes the list: nothing is read until shown again.
  QList<QPointer<ProductPickerTile>> before;
  // Guarded pointers turn null if a tile is deleted. The comparison at the end then proves that
  // the same tiles lived on, not that new ones were made at the same addresses.
  for (ProductPickerTile* t : panel->tiles()) before << t;
  const qint64 sold = *before[3]->data().product.id;
  panel->hide();
  // The state's generation must not move while the panel is hidden, which shows that the refresh
  // caused no reading.
  const int generation = panel->controller().state().generation;
  db.run(QStringLiteral("UPDATE \"Product\" SET stock = stock - 1, sold = sold + 1 WHERE id = ?"), {sold});
  productList->refresh();
  settle();
  EXPECT_EQ(panel->controller().state().generation, generation) << "read while hidden";
  EXPECT_EQ(held(), 4 * kPage);

  // Showing the panel makes up for the refresh it let pass: the sold product goes from 20 to 19.
  panel->show();
  auto stockOf = [&](qint64 id) -> qint64 {
    for (ProductPickerTile* t : panel->tiles())
      if (t->data().product.id == id) return t->data().product.stock;
    return -1;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return stockOf(sold) == 19; }, 5000));
  settle();
  // All four pages have to be read again. Going back to the first page would drop the tiles the
  // user had scrolled to.
  EXPECT_EQ(held(), 4 * kPage) << "the refresh reads what was shown";
  const QList<ProductPickerTile*> after = panel->tiles();
  ASSERT_EQ(after.size(), before.size());
  for (int i = 0; i < after.size(); ++i) {
    // The sold product's tile shows its new stock in place; the others are
    // kept as they were.
    EXPECT_EQ(after[i], before[i].data()) << "tile " << i << " kept";
    // The new stock must also be in the text the tile shows, not only in the data behind it.
    if (*after[i]->data().product.id == sold) {
      EXPECT_TRUE(after[i]->detailText().contains(QStringLiteral("19"))) << after[i]->detailText().toStdString();
    }
  }
}

namespace {
// Keeps the read worker on a job of its own until opened: what is asked of it
// meanwhile waits behind it, while the window goes on.
class WorkerHold {
 public:
  // Returns only once the worker is inside the job, so whatever is asked after this line is sure
  // to wait. The job holds its own share of the state, which therefore stays valid even if this
  // object goes away while the job is ending.
  explicit WorkerHold(ReadWorker& worker) : state_(std::make_shared<State>()) {
    worker.run(
        nullptr, QStringLiteral("hold"),
        [state = state_](ReadContext&) {
          // Waiting gives the mutex up until the gate opens, so release() can take it. Both waits
          // test a flag, so a notification that came early or without cause does no harm.
          std::unique_lock lock(state->mutex);
          state->entered = true;
          state->cv.notify_all();
          state->cv.wait(lock, [&] { return state->open; });
          return 0;
        },
        [](Result<int>) {});
    std::unique_lock lock(state_->mutex);
    // If the job was already running by now, the flag is set and this does not wait at all.
    state_->cv.wait(lock, [this] { return state_->entered; });
  }
  // Opens the gate when a test ends early as well, so the worker is not left waiting for ever.
  ~WorkerHold() { release(); }
  // May be called more than once: the flag is simply set again. It is set under the mutex, so the
  // job cannot miss the change between testing the flag and going to sleep.
  void release() {
    {
      std::lock_guard lock(state_->mutex);
      state_->open = true;
    }
    state_->cv.notify_all();
  }

 private:
  // Lives apart from the holder and is shared with the job, because the two may end in either
  // order.
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
  };
  std::shared_ptr<State> state_;
};

// True when a zero timer fires within the time: the window's loop turns.
bool loopTurns(int ms = 5000) {
  bool fired = false;
  QTimer::singleShot(0, qApp, [&fired] { fired = true; });
  return QTest::qWaitFor([&] { return fired; }, ms);
}
}  // namespace

// The picker's pages are read on the read worker: while the worker is busy
// the window turns and shows "please wait", and when it answers only the
// newest search shows; a next page on its way when a sale refreshes the list
// is dropped and asked again after the refresh.
TEST_F(CatalogScreensFixture, PickerReadsItsPagesOnTheReadWorker) {
  // The creation times repeat every 60 products and are padded to two digits: number 65 gets
  // minute 05.
  db.transaction([&] {
    for (int i = 0; i < 300; ++i)
      db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price, createdAt) "
                            "VALUES (?, ?, ?, 20, 100, ?)"),
             {qint64(7'000'000 + i), kOwner, QStringLiteral("Article %1").arg(i),
              QStringLiteral("2026-01-01T10:%1:00.000").arg(i % 60, 2, 10, QLatin1Char('0'))});
  });
  constexpr int kPage = ProductPickerController::kPageSize;
  auto reads = ReadWorker::makeFor(db);
  // The reader and the hold are in place before the panel exists, so not even its first page can
  // be read early.
  env.reads = reads;
  auto hold = std::make_unique<WorkerHold>(*reads);
  ProductPickerPanel panel(env, ProductPickerOptions{});
  panel.resize(420, 600);
  panel.show();
  ASSERT_TRUE(loopTurns());
  settle();
  ProductPickerController& picker = panel.controller();
  // The window has turned and no product is there, so the request is waiting at the worker.
  // Reading on the window's own thread would have filled the page by now.
  EXPECT_FALSE(picker.state().products.has_value()) << "a page read on the window's thread";
  EXPECT_TRUE(picker.state().loading);
  EXPECT_TRUE(panel.messageLabel()->isVisible());
  EXPECT_EQ(panel.messageLabel()->text(), translate(QStringLiteral("pleaseWait")));
  // Two searches typed while the first page waits: the newest wins.
  picker.searchNow(QStringLiteral("Article 1"));
  // 111 of the 300 names begin with "Article 2": the 2 itself, 20 to 29 and 200 to 299. The pages
  // expected below come from these.
  picker.searchNow(QStringLiteral("Article 2"));
  ASSERT_TRUE(loopTurns());
  // The first page and the two searches were each asked, although only the last one will be shown.
  EXPECT_EQ(picker.pagesAsked(), 3);
  // Has to come before the second hold is made further down. That constructor waits for the
  // worker, and assigning it destroys the old hold only afterwards, so an unreleased one would
  // block for ever.
  hold->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.state().products.has_value(); }, 5000));
  ASSERT_TRUE(test::readsIdle(*reads));
  ASSERT_EQ(picker.state().products->size(), kPage);
  for (const Product& p : *picker.state().products)
    EXPECT_TRUE(p.name.startsWith(QStringLiteral("Article 2"))) << p.name.toStdString();
  // One page of rows for three requests: the worker reached the two replaced ones after they were
  // out of date and read nothing for them.
  EXPECT_EQ(picker.rowsRead(), kPage) << "the replaced pages were never read";
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel.tiles().size() == kPage; }, 5000)) << panel.tiles().size();

  // A next page asked, then a sale refreshes the list before it answers.
  hold = std::make_unique<WorkerHold>(*reads);
  QScrollBar* bar = panel.listArea()->verticalScrollBar();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0; }, 3000));
  // Reaching the end asks for the second page. The worker is held, so that request is still on its
  // way when the list is refreshed.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(picker.state().loadingMore);
  // A product of the first page, so the refresh has a visible change to bring.
  const qint64 sold = *picker.state().products->at(2).id;
  db.run(QStringLiteral("UPDATE \"Product\" SET stock = stock - 1, sold = sold + 1 WHERE id = ?"), {sold});
  productList->refresh();
  ASSERT_TRUE(loopTurns());
  // The waiting page is given up as soon as the refresh arrives, before the worker has answered
  // anything.
  EXPECT_FALSE(picker.state().loadingMore);
  hold->release();
  auto stockOf = [&](qint64 id) -> qint64 {
    for (ProductPickerTile* t : panel.tiles())
      if (t->data().product.id == id) return t->data().product.stock;
    return -1;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return stockOf(sold) == 19; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker.state().products->size() == 2 * kPage; }, 5000))
      << "the next page dropped for the refresh is asked again";
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel.tiles().size() == 2 * kPage; }, 5000)) << panel.tiles().size();
  // The dropped request adds nothing to the count, so three pages of rows were read although four
  // were asked since the search.
  EXPECT_EQ(picker.rowsRead(), 3 * kPage) << "the first page, the refresh and the next page";
  grab(&panel, QStringLiteral("catalog_picker_read_worker_en"));
}

// A page made a batch a turn keeps the height of its whole page meanwhile: a
// list that grew at each batch would draw every tile in view again each
// turn. The list then ends at its last tile. So for the list's first page
// and for a search's page replacing it.
TEST_F(CatalogScreensFixture, PickerKeepsItsPagesHeightWhileItsTilesAreMade) {
  // The first 60 are "Savon" and the later 60 "Article", five to a day. The list shows the newest
  // first, so it opens with articles and the search for "Savon" replaces all of them.
  db.transaction([&] {
    for (int i = 0; i < 120; ++i)
      db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price, createdAt) "
                            "VALUES (?, ?, ?, 20, 100, ?)"),
             {qint64(8'100'000 + i), kOwner,
              i < 60 ? QStringLiteral("Savon %1").arg(i) : QStringLiteral("Article %1").arg(i),
              QStringLiteral("2026-01-%1T10:00:00.000").arg(1 + i / 5, 2, 10, QLatin1Char('0'))});
  });
  constexpr int kPage = ProductPickerController::kPageSize;
  ProductPickerPanel panel(env, ProductPickerOptions{});
  panel.setTileBudgetNs(0);  // the view's tiles, then one a turn
  panel.resize(420, 600);
  panel.show();
  QWidget* box = panel.listArea()->widget();
  // Waits for a full page whose first product has the given name. The content's height is noted
  // along the way, while between half and all of the tiles exist.
  const auto checkPage = [&](const QString& first) {
    QList<int> heights;  // while the page's second half is made
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QList<ProductPickerTile*> tiles = panel.tiles();
          // Right after a search the old tiles may still be there, so heights count only once the
          // first tile shows the new list.
          const bool ours = !tiles.isEmpty() && tiles.first()->data().product.name.startsWith(first);
          if (ours && tiles.size() >= kPage / 2 && tiles.size() < kPage) heights << box->height();
          return ours && tiles.size() == kPage;
        },
        5000));
    settle();
    // Without a single height noted, the comparison below would pass without having tested
    // anything.
    ASSERT_FALSE(heights.isEmpty()) << "the page made in one turn";
    const QList<ProductPickerTile*> tiles = panel.tiles();
    for (int h : heights) EXPECT_EQ(h, box->height()) << "the list grew while its page was made";
    // QRect's bottom() is the last row of pixels inside, so the height that just holds the last
    // tile is one more.
    EXPECT_EQ(box->height(), tiles.last()->geometry().bottom() + 1) << "the list's end is its last tile";
  };
  checkPage(QStringLiteral("Article"));
  panel.controller().searchNow(QStringLiteral("Savon"));
  checkPage(QStringLiteral("Savon"));
  grab(&panel, QStringLiteral("catalog_picker_page_height_en"));
}

namespace {

// 60 products "Savon i" then 60 "Article i" of the owner, five a day from
// 2026-01-01, ids from firstId: two searches' worth of pages.
void putSavonsThenArticles(AppDatabase& db, const QString& owner, qint64 firstId) {
  // Five products share a day: number 7 gets 1 + 7 / 5 = 2, the second day, and number 119 the
  // 24th. The articles are newer than the savons, so a list without a search opens with articles.
  db.transaction([&] {
    for (int i = 0; i < 120; ++i)
      db.run(QStringLiteral("INSERT INTO \"Product\" (id, createdById, name, stock, price, createdAt) "
                            "VALUES (?, ?, ?, 20, 100, ?)"),
             {firstId + i, owner,
              i < 60 ? QStringLiteral("Savon %1").arg(i) : QStringLiteral("Article %1").arg(i),
              QStringLiteral("2026-01-%1T10:00:00.000").arg(1 + i / 5, 2, 10, QLatin1Char('0'))});
  });
}

}  // namespace

// A new search's page replaces every tile shown as a next page is added:
// the tiles in view at once, the rest over the next turns of the loop (here
// one a turn). At each turn the list shows the search's products in order
// and nothing of the list it replaced, and a tile shown takes a click.
TEST_F(CatalogScreensFixture, PickerMakesANewSearchsTilesInViewFirstThenTheRestTurnByTurn) {
  putSavonsThenArticles(db, kOwner, 8'000'000);
  constexpr int kPage = ProductPickerController::kPageSize;
  QList<Product> picked;
  ProductPickerOptions options;
  // Returning false keeps the pick from counting as done, so the panel does not empty its search
  // and the list under test stays.
  options.pick = [&](const Product& p) {
    picked << p;
    return false;
  };
  ProductPickerPanel panel(env, options);
  // With no time allowed for a batch, each turn of the loop makes as little as it can, which
  // spreads the page over many turns that the test can watch.
  panel.setTileBudgetNs(0);
  panel.resize(420, 600);
  panel.show();
  ProductPickerController& picker = panel.controller();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.tiles().size() == kPage; }, 5000)) << panel.tiles().size();
  QList<QPointer<ProductPickerTile>> before;
  for (ProductPickerTile* t : panel.tiles()) before << t;
  ASSERT_TRUE(before.first()->data().product.name.startsWith(QStringLiteral("Article")));

  picker.searchNow(QStringLiteral("Savon"));
  // No read worker is set here, so the search has its products when the call returns, and only the
  // making of tiles is left for later turns.
  ASSERT_FALSE(picker.state().loading);
  ASSERT_EQ(picker.visibleProducts().size(), kPage);
  QWidget* box = panel.listArea()->widget();
  // The different numbers of tiles seen, in order. They show in how many steps the page was made.
  QList<int> counts;
  bool clickedOne = false;
  QString wrong;
  // Checks one turn: the tiles made so far match the first products of the search, and no other
  // tile is visible. What goes wrong is kept in a text and reported once at the end. While the
  // page is incomplete it also clicks the first tile, a single time.
  auto look = [&] {
    const QList<ProductPickerTile*> tiles = panel.tiles();
    const QList<Product> want = picker.visibleProducts();
    if (counts.isEmpty() || counts.last() != tiles.size()) counts << int(tiles.size());
    // value() gives an empty product past the end of the list, so one tile too many is reported as
    // out of order and nothing is read out of bounds.
    for (int i = 0; i < tiles.size(); ++i)
      if (tiles[i]->data().product != want.value(i)) wrong = QStringLiteral("tile %1 out of order").arg(i);
    // Asks the content widget and not the panel, since a tile left over from the old list would no
    // longer be in the panel's own list.
    for (ProductPickerTile* t : box->findChildren<ProductPickerTile*>())
      if (t->isVisible() && !tiles.contains(t)) wrong = t->data().product.name + QStringLiteral(" still shown");
    if (!clickedOne && !tiles.isEmpty() && tiles.size() < kPage) {
      clickedOne = true;
      QTest::mouseClick(tiles.first(), Qt::LeftButton);
    }
  };
  // Looks before the event loop has turned, so the first count is what the search made in its own
  // turn: enough to fill the view, but not the whole page.
  look();
  const int first = counts.first();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, kPage) << "the whole page made in the search's turn";
  EXPECT_GE(panel.tiles().last()->geometry().bottom() + 1, panel.listArea()->viewport()->height())
      << "the view not filled at once";
  // Turn by turn: a zero timer fires once a turn of the loop.
  {
    // A loop of its own with a zero timer lets the test look in between batches, where a single
    // long wait would see only the result. It ends with the full page or after five seconds.
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      look();
      if (panel.tiles().size() == kPage || waited.elapsed() > 5000) loop.quit();
    });
    tick.start();
    loop.exec();
  }
  ASSERT_EQ(panel.tiles().size(), kPage);
  EXPECT_TRUE(wrong.isEmpty()) << wrong.toStdString();
  // At least four different counts, so the page was not finished in one or two large steps.
  EXPECT_GE(counts.size(), 4) << "the rest made over several turns";
  ASSERT_EQ(picked.size(), 1) << "the click on a tile shown while the rest was made";
  // The click made halfway must have picked the first product of the new search and not that of
  // the list before it.
  EXPECT_EQ(picked.first().id, picker.visibleProducts().first().id);
  settle();
  const QList<ProductPickerTile*> tiles = panel.tiles();
  ASSERT_EQ(tiles.size(), kPage);
  for (int i = 0; i < kPage; ++i) EXPECT_EQ(tiles[i]->data().product, picker.visibleProducts()[i]) << i;
  // The replaced list's tiles show the new products or are gone: none is
  // left aside.
  for (const auto& old : before)
    if (old) {
      EXPECT_TRUE(tiles.contains(old.data())) << "a tile of the list replaced left aside";
    }
  // Hidden tiles count here as well, so old ones that were merely put out of sight would be found.
  EXPECT_EQ(box->findChildren<ProductPickerTile*>().size(), kPage) << "tiles left over";
  grab(&panel, QStringLiteral("catalog_picker_search_batches_en"));

  // Emptied: the list's page again, the same way.
  panel.clearSearch();
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel.tiles().size() == kPage; }, 5000));
  EXPECT_TRUE(panel.tiles().first()->data().product.name.startsWith(QStringLiteral("Article")));
  settle();
  EXPECT_EQ(box->findChildren<ProductPickerTile*>().size(), kPage);
}

// A list replaced (a new search, changed cart figures) shows its products in
// the tiles it had, polished once, rather than in new ones; each tile then
// tells its new product, figures and remove button. A press on a tile that
// shows another product before the release picks nothing.
TEST_F(CatalogScreensFixture, PickerShowsAReplacedListInTheTilesItHad) {
  putSavonsThenArticles(db, kOwner, 8'200'000);
  constexpr int kPage = ProductPickerController::kPageSize;
  QList<Product> picked;
  // The quantities in the cart by product id, changed by the test as it goes. A product not in it
  // counts as 0, so at first no tile has a badge.
  QHash<qint64, qint64> inCart;
  ProductPickerOptions options;
  options.pick = [&](const Product& p) {
    picked << p;
    return false;
  };
  options.removeOne = [](const Product&) {};
  options.describe = [&](ProductPickerTileData& tile) { tile.inCart = inCart.value(tile.product.id.value_or(0)); };
  ProductPickerPanel panel(env, options);
  panel.resize(420, 600);
  panel.show();
  ProductPickerController& picker = panel.controller();
  // True for a full page that starts with the given name. The name matters because the replaced
  // list has just as many tiles.
  const auto shows = [&](const QString& name) {
    const QList<ProductPickerTile*> tiles = panel.tiles();
    return tiles.size() == kPage && tiles.first()->data().product.name.startsWith(name);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("Article")); }, 5000));
  settle();
  // Only compared and never followed, so plain pointers will do: the tiles of the new list must
  // all be among these.
  QSet<const ProductPickerTile*> before;
  for (ProductPickerTile* t : panel.tiles()) before.insert(t);
  QPointer<ProductPickerTile> pressed(panel.tiles().first());
  // A press without its release. It stays open while the search puts another product in the same
  // tile.
  QTest::mousePress(pressed, Qt::LeftButton);

  picker.searchNow(QStringLiteral("Savon"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("Savon")); }, 5000));
  settle();
  const QList<ProductPickerTile*> tiles = panel.tiles();
  const QList<Product> visible = picker.visibleProducts();
  for (int i = 0; i < kPage; ++i) {
    ProductPickerTile* t = tiles[i];
    const Product& want = visible[i];
    // The rest of the loop checks that nothing of the old product stays behind in a reused tile:
    // its data, its name, its object name and what a screen reader is told.
    EXPECT_TRUE(before.contains(t)) << i << ": a new tile made";
    EXPECT_EQ(t->data().product, want) << i;
    EXPECT_EQ(t->nameText(), want.name) << i;
    EXPECT_EQ(t->objectName(), QStringLiteral("picker-%1").arg(*want.id)) << i;
    EXPECT_TRUE(t->accessibleName().startsWith(want.name)) << i;
    EXPECT_TRUE(t->isVisible()) << i;
  }
  EXPECT_EQ(panel.listArea()->widget()->findChildren<ProductPickerTile*>().size(), kPage) << "tiles left over";
  ASSERT_TRUE(pressed);
  ASSERT_TRUE(pressed->data().product.name.startsWith(QStringLiteral("Savon")));
  // The press was meant for an article and the release falls on a savon, so neither may be picked.
  // The full click after it picks the savon, which shows that the tile is not left blocked.
  QTest::mouseRelease(pressed, Qt::LeftButton);
  EXPECT_TRUE(picked.isEmpty()) << "a press on another product picked this one";
  QTest::mouseClick(pressed, Qt::LeftButton);
  ASSERT_EQ(picked.size(), 1);
  EXPECT_EQ(picked.first().id, pressed->data().product.id);

  // A figure changed: the same tile shows its badge and remove button, and
  // loses them again.
  const qint64 id = *tiles[2]->data().product.id;
  const QPointer<ProductPickerTile> third(tiles[2]);
  // First a quantity to show, then none: the badge and the remove button have to come and to go
  // again on the same tile.
  for (const qint64 quantity : {qint64(3), qint64(0)}) {
    inCart[id] = quantity;
    // The quantities live with the host, so the panel learns of the change only when told to
    // describe its tiles again.
    panel.redrawTiles();
    settle();
    ASSERT_EQ(panel.tiles().value(2), third.data()) << quantity;
    EXPECT_EQ(third->inCartText(), quantity > 0 ? QStringLiteral("×3") : QString()) << quantity;
    // At zero the button must be gone altogether and not just hidden, since the tile gives null
    // for it.
    EXPECT_EQ(third->removeButton() != nullptr, quantity > 0) << quantity;
    if (quantity > 0) {
      ASSERT_TRUE(third->removeButton()->isVisible());
      EXPECT_TRUE(third->rect().contains(third->removeButton()->geometry())) << quantity;
      EXPECT_FALSE(third->removeButton()->geometry().intersects(third->priceArea())) << quantity;
      grab(&panel, QStringLiteral("catalog_picker_reused_tile_badge_en"));
    }
  }
}

TEST_F(CatalogScreensFixture, ScanPageWithAFakeCamera) {
  create(product(QStringLiteral("Milk"), 90, 4, QStringLiteral("613")));
  FakeBarcodeSource* fake = nullptr;
  // The page asks for its camera through this function and owns what it gets. The test keeps a
  // plain pointer to feed codes, valid as long as the page lives.
  env.barcodeSources = [&] {
    auto made = std::make_unique<FakeBarcodeSource>(true);
    fake = made.get();
    return made;
  };
  ProductScanScreen page(env);
  page.resize(800, 600);
  page.show();
  ASSERT_TRUE(fake && fake->started);
  // A camera reports the same code over and over while it is held in view, so the second one must
  // not start another lookup.
  fake->feed({QStringLiteral("613")});
  fake->feed({QStringLiteral("613")});
  EXPECT_EQ(page.controller().lookups(), 1);
  ASSERT_TRUE(page.sheet());
  EXPECT_TRUE(anyLabelContains(page.sheet(), QStringLiteral("Milk")));
  // The button closes the sheet and opens the editor. Using it also ends the memory of the last
  // code, so the same product is looked up again when it is fed once more.
  page.sheet()->editButton()->click();
  settle();
  EXPECT_FALSE(page.sheet());
  EXPECT_TRUE(pushed.last().startsWith(QStringLiteral("/products/product-edit/")));
  fake->feed({QStringLiteral("613")});
  EXPECT_EQ(page.controller().lookups(), 2) << "after the sheet's button the same product scans again";
  page.sheet()->closeButton()->click();
  settle();
  // An unknown code opens no sheet: the page closes and hands the code back as its result.
  fake->feed({QStringLiteral("999000")});
  ASSERT_EQ(closed.size(), 1);
  EXPECT_EQ(closed[0].toString(), QStringLiteral("999000"));
}

TEST_F(CatalogScreensFixture, ScanPageWithoutACameraSaysSo) {
  // The source is there but reports no camera, so the page must show its hint in place of the
  // picture.
  env.barcodeSources = [] { return std::make_unique<FakeBarcodeSource>(false); };
  ProductScanScreen page(env);
  page.resize(800, 600);
  page.show();
  settle();
  ASSERT_TRUE(page.noCameraLabel());
  EXPECT_TRUE(page.noCameraLabel()->isVisible());
  EXPECT_EQ(page.noCameraLabel()->text(),
            QStringLiteral("No camera on this device. Use the barcode scanner or type the code."));
  grab(&page, QStringLiteral("catalog_scan_no_camera_en"));
}

TEST_F(CatalogScreensFixture, SettingsFlowsAndUnits) {
  CatalogSettingsScreen screen(env);
  screen.resize(700, 700);
  screen.show();
  settle();
  // The order counts as well as the content, and the names are compared in the current language.
  EXPECT_EQ(screen.unitTexts(), (QStringList{translate(QStringLiteral("piece")), translate(QStringLiteral("kilogram")),
                                             translate(QStringLiteral("gram")), translate(QStringLiteral("liter")),
                                             translate(QStringLiteral("milliliter")), translate(QStringLiteral("box")),
                                             translate(QStringLiteral("bag"))}));
  screen.askName = [](auto answer) { answer(QString()); };  // spaces only, trimmed
  // An empty name ends the flow without a message and before the colour is asked; askColor has not
  // even been set yet.
  screen.addFlow();
  EXPECT_TRUE(infos.isEmpty());
  screen.askName = [](auto answer) { answer(QStringLiteral("Bakery")); };
  screen.askColor = [](auto answer) { answer(std::nullopt); };  // dismissed
  screen.addFlow();
  // Dismissing the colour does not cancel the category: it is saved with a default colour.
  EXPECT_EQ(count(QStringLiteral("SELECT color AS n FROM Category WHERE name = 'Bakery'")), 0xFF607D8B);
  settle();
  // Bakery is the only category, so the first one is sure to be it.
  const Category bakery = categoryList->state().categories.first();
  screen.askEdit = [](const Category&, auto answer) { answer(NewCategoryInput{QStringLiteral("Bakery"), 0xFFF44336}); };
  screen.editFlow(bakery);
  EXPECT_EQ(count(QStringLiteral("SELECT color AS n FROM Category WHERE name = 'Bakery'")), 0xFFF44336);
  // The first answer is no and must leave the row; only the second deletes it.
  answers = {false};
  screen.deleteFlow(bakery);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Category")), 1);
  answers = {true};
  screen.deleteFlow(bakery);
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Category")), 0);
  grab(&screen, QStringLiteral("catalog_settings_en"));
}

// The settings' own dialogs open without a loop of their own: the name, then
// the colour, then the edit; each flow goes on when its dialog closes.
TEST_F(CatalogScreensFixture, SettingsDialogsAnswerWhenClosed) {
  CatalogSettingsScreen screen(env);
  screen.resize(700, 700);
  screen.show();
  settle();
  // Looks for the trimmed name although the test types it with spaces around, so the trimming is
  // checked along with the colour.
  const auto colorOf = [this] { return count(QStringLiteral("SELECT color AS n FROM Category WHERE name = 'Dairy'")); };

  screen.addFlow();
  // The dialog is found right after the call returned, which is possible only if the flow did not
  // wait inside it. The cast gives null when some other dialog is showing.
  auto* name = qobject_cast<CategoryNameDialog*>(test::shownDialog());
  ASSERT_TRUE(name);
  type(name->nameField(), QStringLiteral(" Dairy "));
  name->saveButton()->click();
  auto* color = qobject_cast<CategoryColorDialog*>(test::shownDialog());
  ASSERT_TRUE(color) << "the colour is asked once the name is given";
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Category")), 0) << "nothing saved while it is open";
  // Choosing a colour here closes the dialog without a save button, and the category is written
  // after that, so the test waits for it.
  color->swatches()[2]->click();
  ASSERT_TRUE(test::waitUntil([&] { return colorOf() == categoryColorChoices()[2]; }));

  settle();
  screen.editFlow(categoryList->state().categories.first());
  auto* edit = qobject_cast<EditCategoryDialog*>(test::shownDialog());
  ASSERT_TRUE(edit);
  // In the edit dialog a swatch only selects the colour; it takes the save button to end the
  // dialog.
  edit->swatches()[5]->click();
  edit->saveButton()->click();
  EXPECT_TRUE(test::waitUntil([&] { return colorOf() == categoryColorChoices()[5]; }));

  // Dismissed: nothing changes.
  screen.addFlow();
  name = qobject_cast<CategoryNameDialog*>(test::shownDialog());
  ASSERT_TRUE(name);
  // Dismissing the name ends the flow: only the category made earlier is left.
  name->reject();
  settle();
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Category")), 1);
}

TEST_F(CatalogScreensFixture, CategoryAndBarcodeDialogs) {
  AddCategoryDialog add;
  add.show();
  // A name of spaces only counts as empty. The dialog stays open and says so, and no result is
  // given.
  type(add.nameField(), QStringLiteral("   "));
  add.saveButton()->click();
  EXPECT_TRUE(add.isVisible());
  EXPECT_EQ(add.errorLabel()->text(), translate(QStringLiteral("categoryNameRequired")));
  type(add.nameField(), QStringLiteral("  Dairy "));
  EXPECT_FALSE(add.errorLabel()->isVisible()) << "typing clears the error";
  // The name is kept without its spaces. In this dialog the colour is chosen next to the name, and
  // the save button confirms the two together.
  add.swatches()[4]->click();
  add.saveButton()->click();
  ASSERT_TRUE(add.result());
  EXPECT_EQ(add.result()->name, QStringLiteral("Dairy"));
  EXPECT_EQ(add.result()->color, categoryColorChoices()[4]);

  BarcodeEntryDialog empty;
  empty.show();
  empty.confirmButton()->click();
  // The result is an optional, so a confirmed empty code can be told from a dialog that was never
  // confirmed.
  EXPECT_EQ(empty.result(), std::optional<QString>(QString())) << "an empty code is returned, not nothing";
  BarcodeEntryDialog typed;
  typed.show();
  // Enter confirms like the button, and the spaces around the code are dropped.
  QTest::keyClicks(typed.field(), QStringLiteral(" 6130001 "));
  QTest::keyClick(typed.field(), Qt::Key_Return);
  EXPECT_EQ(typed.result(), std::optional<QString>(QStringLiteral("6130001")));
}
