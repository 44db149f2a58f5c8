/*
 * Builds the printer settings page and the search dialog it opens, both as views over one
 * PrinterSettingsController. A click calls the controller, and the controller's changed signal
 * runs rebuild() in each open view, which reads state() afresh and redraws from it. The widgets
 * therefore hold no printer data of their own, apart from the dialog's busy_ flag and the text
 * typed into its form. Long-running work reports back through callbacks that may find the dialog
 * already gone, so they hold it by QPointer. The constructors must create the widgets before they
 * call rebuild(), which uses most of them without a null check.
 */
#include "printing/screens/printer_settings_screen.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>

#include "printing/printing_texts.h"
#include "shell/format/date_money_text.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

QString tr_(const char* key) { return printingText(QString::fromLatin1(key)); }

// The page's style sheets name theme roles in braces: {primary}, {error}, ...
QString themed(QString sheet) {
  // The theme is read at the moment of the call, so a widget keeps the colours that were active
  // when its sheet was set.
  const ColorScheme& s = activeTheme().scheme;
  // HexArgb writes #aarrggbb, which keeps the alpha that {tint} and {faint} depend on; the plain
  // #rrggbb form would paint them solid.
  const auto hex = [](const QColor& c) { return c.name(QColor::HexArgb); };
  return sheet.replace(QStringLiteral("{line}"), hex(s.surfaceContainerHighest))
      .replace(QStringLiteral("{outline}"), hex(s.outline))
      .replace(QStringLiteral("{primary}"), hex(s.primary))
      .replace(QStringLiteral("{page}"), hex(activeTheme().pageBackground))
      .replace(QStringLiteral("{card}"), hex(isDarkTheme() ? s.surfaceContainer : s.surfaceContainerLowest))
      .replace(QStringLiteral("{muted}"), hex(s.onSurfaceVariant))
      .replace(QStringLiteral("{faint}"), hex(withOpacity(s.onSurfaceVariant, 0.6)))
      .replace(QStringLiteral("{error}"), hex(s.error))
      .replace(QStringLiteral("{info}"), hex(s.secondary))
      .replace(QStringLiteral("{tint}"), hex(withOpacity(s.primary, 0.1)))
      .replace(QStringLiteral("{success}"), hex(s.success))
      .replace(QStringLiteral("{onColor}"), hex(s.onPrimary));
}

// Returns the outer frame with the title, while *inner receives the layout inside the bordered
// box, which the caller fills. Qt parentage owns everything, so the caller only has to place the
// returned frame.
QFrame* card(const QString& title, QVBoxLayout** inner, QWidget* parent) {
  auto* wrap = new QFrame(parent);
  auto* outer = new QVBoxLayout(wrap);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* t = new QLabel(title, wrap);
  t->setStyleSheet(QStringLiteral("font-weight:700; font-size:15px;"));
  outer->addWidget(t);
  auto* box = new QFrame(wrap);
  // The sheet selects by object name because QLabel is a QFrame too: a bare QFrame rule would draw
  // the border around each label in the card.
  box->setObjectName(QStringLiteral("card"));
  box->setStyleSheet(
      themed(QStringLiteral("QFrame#card { border:1px solid {line}; border-radius:16px; background:{card}; }")));
  *inner = new QVBoxLayout(box);
  (*inner)->setContentsMargins(18, 18, 18, 18);
  outer->addWidget(box);
  return wrap;
}

// Classic Bluetooth and BLE share the default branch, so the user sees one Bluetooth kind.
QString typeName(PrinterConnectionType t) {
  switch (t) {
    case PrinterConnectionType::usb: return tr_("printerTypeWindows");
    case PrinterConnectionType::network: return tr_("printerTypeNetwork");
    default: return tr_("printerTypeBluetooth");
  }
}

QString typeIcon(PrinterConnectionType t) {
  switch (t) {
    case PrinterConnectionType::usb: return QStringLiteral("🖨");
    case PrinterConnectionType::network: return QStringLiteral("🖧");
    default: return QStringLiteral("ᛒ");
  }
}

QString detailText(const PrinterDevice& d) {
  switch (d.connectionType) {
    case PrinterConnectionType::network:
      return d.port == kDefaultPrinterPort ? d.host : d.host + QLatin1Char(':') + QString::number(d.port);
    case PrinterConnectionType::bluetooth: return d.address;
    case PrinterConnectionType::ble: return d.deviceId;
    default: return d.id != d.name ? d.id : QString();
  }
}

// Empties a layout but leaves the layout itself usable. takeAt() hands over the item and not the
// widget, so both need freeing; nested rows are emptied first, then deleted as items.
void clearLayout(QLayout* l) {
  while (QLayoutItem* item = l->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();  // gone from the screen now, freed on the next turn
      // A rebuild can start inside the click of a button that is being cleared, for instance the
      // test print button. Deleting it at once would destroy the sender while its signal is still
      // running.
      w->deleteLater();
    }
    if (QLayout* sub = item->layout()) clearLayout(sub);
    delete item;
  }
}

// The buttons are checkable but belong to no exclusive group: PrinterSettingsScreen::rebuild()
// decides which one is checked.
QPushButton* segment(const QString& text, bool selected, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCheckable(true);
  b->setChecked(selected);
  b->setStyleSheet(
      themed(QStringLiteral("QPushButton { padding:6px 14px; border:1px solid {outline}; }"
                            "QPushButton:checked { background:{primary}; color:{onColor}; }")));
  return b;
}

}  // namespace

PrinterSettingsScreen::PrinterSettingsScreen(PrinterSettingsController& controller, ReceiptCodeEnv receiptCode,
                                             QWidget* parent, std::function<void()> onBack)
    : QWidget(parent), c_(controller) {
  setObjectName(QStringLiteral("PrinterSettingsScreen"));
  setStyleSheet(themed(QStringLiteral("PrinterSettingsScreen, QScrollArea, #body { background:{page}; }")));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  // The page's own title row, in the theme's colours like every other page.
  QHBoxLayout* bar = pageTitleRow(root, tr_("printerSettings"), std::move(onBack), this);
  bar->setContentsMargins(8, 10, 18, 6);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("body"));
  auto* bodyLayout = new QHBoxLayout(body);
  auto* center = new QWidget(body);
  // Caps the width of the two columns on wide windows.
  center->setMaximumWidth(980);
  bodyLayout->addWidget(center);
  // The direction here is just a start value; resizeEvent() chooses it again from the width.
  columns_ = new QBoxLayout(QBoxLayout::LeftToRight, center);
  columns_->setSpacing(18);
  scroll->setWidget(body);
  root->addWidget(scroll, 1);

  // Printer column.
  auto* printerColumn = new QWidget(center);
  auto* pc = new QVBoxLayout(printerColumn);
  pc->setContentsMargins(0, 0, 0, 0);
  pc->setSpacing(18);
  pc->addWidget(card(tr_("printerSection"), &printerBox_, printerColumn));
  QVBoxLayout* addBox = nullptr;
  pc->addWidget(card(tr_("printerAdd"), &addBox, printerColumn));
  auto* cards = new QHBoxLayout();
  cards->setSpacing(10);
  // BLE has no card of its own; the hint is a text key, translated when the label is made.
  struct TypeCard {
    PrinterConnectionType type;
    const char* hint;
  } types[] = {{PrinterConnectionType::usb, "printerTypeWindowsHint"},
               {PrinterConnectionType::network, "printerTypeNetworkHint"},
               {PrinterConnectionType::bluetooth, "printerTypeBluetoothHint"}};
  for (const auto& t : types) {
    auto* b = new QPushButton(printerColumn);
    auto* inner = new QVBoxLayout(b);
    // The order icon, name, hint matters: the styling below picks the labels by positions 1 and 2.
    for (const QString& line : {typeIcon(t.type), typeName(t.type), tr_(t.hint)}) {
      auto* l = new QLabel(line, b);
      l->setAlignment(Qt::AlignCenter);
      l->setWordWrap(true);
      // The labels cover the button, so without this they could take the mouse events meant for
      // it.
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
      inner->addWidget(l);
    }
    inner->itemAt(1)->widget()->setStyleSheet(QStringLiteral("font-weight:700;"));
    inner->itemAt(2)->widget()->setStyleSheet(themed(QStringLiteral("color:{muted}; font-size:11px;")));
    // A push button takes its size hint from its own text and icon, both empty here, and not from
    // the layout inside it. The minimum size keeps room for the three labels.
    b->setMinimumHeight(120);
    b->setMinimumWidth(120);
    b->setStyleSheet(
        themed(QStringLiteral("QPushButton { text-align:center; padding:8px; border:1px solid {line}; "
                              "border-radius:12px; background:{card}; }"
                              "QPushButton:disabled { color:{faint}; }")));
    // The type is copied into the handler because t refers to a local array that is gone by the
    // time of a click.
    connect(b, &QPushButton::clicked, this, [this, type = t.type] { openSearch(type); });
    cards->addWidget(b);
    typeCards_ << b;
  }
  addBox->addLayout(cards);
  pc->addStretch(1);
  columns_->addWidget(printerColumn, 1);

  // Receipt section.
  QVBoxLayout* rb = nullptr;
  auto* receipt = card(tr_("receiptSection"), &rb, center);
  auto* paperLabel = new QLabel(tr_("paperSize"), receipt);
  paperLabel->setStyleSheet(QStringLiteral("font-weight:600;"));
  rb->addWidget(paperLabel);
  auto* paperRow = new QHBoxLayout();
  paperRow->setSpacing(0);
  // Keep this order the same as the papers array in rebuild(), which matches buttons to sizes by
  // index.
  const QPair<PaperSize, QString> papers[] = {{PaperSize::mm58, QStringLiteral("58 mm")},
                                              {PaperSize::mm72, QStringLiteral("72 mm")},
                                              {PaperSize::mm80, QStringLiteral("80 mm")}};
  for (const auto& p : papers) {
    // "58 mm" reads as one piece on a right-to-left page too.
    auto* b = segment(isolatedLeftToRight(p.second), false, receipt);
    // The click has already toggled the button. Pressing the size that is in use would leave it
    // unchecked, so rebuild() sets the whole row from the state again, whether or not the
    // controller reports a change.
    connect(b, &QPushButton::clicked, this, [this, size = p.first] {
      c_.changePaperSize(size);
      rebuild();
    });
    paperRow->addWidget(b);
    paperButtons_ << b;
  }
  rb->addLayout(paperRow);
  rb->addSpacing(10);
  auto* copiesLabel = new QLabel(tr_("retailReceiptCopies"), receipt);
  copiesLabel->setStyleSheet(QStringLiteral("font-weight:600;"));
  rb->addWidget(copiesLabel);
  auto* copiesRow = new QHBoxLayout();
  copiesRow->setSpacing(0);
  // The button at index i stands for i + 1 copies, which is how rebuild() finds the one to check.
  for (int n = 1; n <= 2; ++n) {
    auto* b = segment(QString::number(n), false, receipt);
    connect(b, &QPushButton::clicked, this, [this, n] {
      c_.changeReceiptCopies(n);
      rebuild();
    });
    copiesRow->addWidget(b);
    copyButtons_ << b;
  }
  copiesRow->addStretch(1);
  rb->addLayout(copiesRow);
  auto* hint = new QLabel(tr_("retailReceiptCopiesHint"), receipt);
  hint->setWordWrap(true);
  hint->setStyleSheet(themed(QStringLiteral("color:{muted};")));
  rb->addWidget(hint);
  rb->addSpacing(10);
  auto* langLabel = new QLabel(tr_("receiptLanguage"), receipt);
  langLabel->setStyleSheet(QStringLiteral("font-weight:700; font-size:14px;"));
  rb->addWidget(langLabel);
  language_ = new QComboBox(receipt);
  // Each entry carries its enum value as data, so neither the handler nor rebuild() depends on the
  // order of the entries. The language names stay in their own language and are not translated.
  language_->addItem(tr_("receiptLanguageAuto"), static_cast<int>(ReceiptLanguage::automatic));
  language_->addItem(QStringLiteral("العربية"), static_cast<int>(ReceiptLanguage::ar));
  language_->addItem(QStringLiteral("Français"), static_cast<int>(ReceiptLanguage::fr));
  language_->addItem(QStringLiteral("English"), static_cast<int>(ReceiptLanguage::en));
  // activated comes only from the user's choice, so rebuild() can set the index without calling
  // the controller.
  connect(language_, &QComboBox::activated, this,
          [this](int i) { c_.changeReceiptLanguage(static_cast<ReceiptLanguage>(language_->itemData(i).toInt())); });
  rb->addWidget(language_);
  rb->addSpacing(10);
  images_ = new QCheckBox(tr_("receiptShowImages") + QStringLiteral("\n") + tr_("receiptShowImagesHint"), receipt);
  // toggled also fires when code changes the box, which is why rebuild() blocks the signals of
  // images_.
  connect(images_, &QCheckBox::toggled, this, [this](bool on) { c_.changeShowReceiptImages(on); });
  rb->addWidget(images_);
  rb->addSpacing(10);
  deviceCode_ = new ReceiptDeviceCodeEditor(c_, std::move(receiptCode), receipt);
  rb->addWidget(deviceCode_);
  // Aligned to the top, the card keeps its own height instead of stretching to match a taller
  // printer column.
  columns_->addWidget(receipt, 1, Qt::AlignTop);

  // The bar lies below the scroll area and not in it, so a message is visible wherever the page is
  // scrolled.
  messageBar_ = new QLabel(this);
  messageBar_->setObjectName(QStringLiteral("messageBar"));
  messageBar_->setWordWrap(true);
  messageBar_->hide();
  root->addWidget(messageBar_);

  connect(&c_, &PrinterSettingsController::changed, this, &PrinterSettingsScreen::rebuild);
  connect(&c_, &PrinterSettingsController::message, this, &PrinterSettingsScreen::showMessage);
  // The first fill: changed reports later changes only. It comes last because rebuild() needs the
  // printer box, the button lists, the combo box and the check box.
  rebuild();
}

// Two separate limits apply. At 760 and above the columns stand side by side with margins of 18;
// at 720 they are stacked but keep 18; at 699 they are stacked with margins of 10.
void PrinterSettingsScreen::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int w = width();
  columns_->setDirection(w >= 760 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  const int margin = w < 700 ? 10 : 18;
  columns_->setContentsMargins(margin, margin, margin, margin);
}

// Shows one message at a time, a new one replacing the old. Each call starts its own four-second
// timer, which hides the bar only if its own text is still there. With A at 0 s and B at 3 s, the
// timer of A finds B at 4 s and leaves it, and B goes at 7 s.
void PrinterSettingsScreen::showMessage(const QString& text, bool isError) {
  messageBar_->setText(text);
  messageBar_->setStyleSheet(
      isError ? themed(QStringLiteral("background:{error}; color:{onColor}; padding:12px; border-radius:6px;"))
              : themed(QStringLiteral("background:{info}; color:{onColor}; padding:12px; border-radius:6px;")));
  messageBar_->show();
  const QString shown = text;
  // With the bar as context object, a pending timer is dropped when the page is destroyed, so the
  // captured pointer is not used after that.
  QTimer::singleShot(4000, messageBar_, [bar = messageBar_, shown] {
    if (bar->text() == shown) bar->hide();
  });
}

// Clears the previous search, starts the new one and only then creates the dialog, whose
// constructor draws the state it finds. With modal false the page stays usable beside the dialog.
void PrinterSettingsScreen::openSearch(PrinterConnectionType type, bool modal) {
  c_.resetSearch();
  c_.startSearch(type);
  dialog_ = new PrinterSearchDialog(c_, type, this);
  // The dialog deletes itself on closing, and dialog_, being a QPointer, then turns null by
  // itself.
  dialog_->setAttribute(Qt::WA_DeleteOnClose);
  // finished follows both accept and reject, so the search is reset whether a printer was chosen
  // or the dialog was dismissed.
  connect(dialog_, &QDialog::finished, this, [this] { c_.resetSearch(); });
  if (modal)
    dialog_->open();
  else
    dialog_->show();
}

// Tears down and remakes just the printer box, whose content differs by state. The option controls
// are updated in place, so they keep their focus and connections.
void PrinterSettingsScreen::rebuild() {
  const PrinterSettingsState& s = c_.state();
  clearLayout(printerBox_);
  if (!s.selectedPrinter) {
    auto* icon = new QLabel(QStringLiteral("🖨̸"), this);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(
        themed(QStringLiteral("font-size:30px; background:{tint}; border-radius:17px; min-height:56px;")));
    auto* title = new QLabel(tr_("printerNoneTitle"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-weight:700;"));
    auto* h = new QLabel(tr_("printerNoneHint"), this);
    h->setAlignment(Qt::AlignCenter);
    h->setWordWrap(true);
    h->setStyleSheet(themed(QStringLiteral("color:{muted};")));
    printerBox_->addWidget(icon);
    printerBox_->addWidget(title);
    printerBox_->addWidget(h);
  } else {
    const PrinterDevice& p = *s.selectedPrinter;
    auto* row = new QHBoxLayout();
    auto* icon = new QLabel(typeIcon(p.connectionType), this);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(
        themed(QStringLiteral("font-size:22px; background:{tint}; color:{primary}; border-radius:15px;")));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    auto* name = new QLabel(p.name, this);
    name->setObjectName(QStringLiteral("printerName"));
    name->setStyleSheet(QStringLiteral("font-weight:700;"));
    texts->addWidget(name);
    const QString detail = detailText(p);
    auto* sub =
        new QLabel(typeName(p.connectionType) + (detail.isEmpty() ? QString() : QStringLiteral(" · ") + detail), this);
    // Addresses read from left to right on a right-to-left page too.
    sub->setLayoutDirection(Qt::LeftToRight);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    QString chipText;
    QString colour;
    // A status outside the three named cases is shown as saved, meaning the printer is known but
    // nothing is said about its answering.
    switch (s.status) {
      case PrinterStatus::ready:
        chipText = QStringLiteral("✔ ") + tr_("printerStatusReady");
        colour = themed(QStringLiteral("{success}"));
        break;
      case PrinterStatus::unreachable:
        chipText = QStringLiteral("⚠ ") + tr_("printerStatusUnreachable");
        colour = themed(QStringLiteral("{error}"));
        break;
      case PrinterStatus::checking:
        chipText = QStringLiteral("… ") + tr_("printerStatusChecking");
        colour = themed(QStringLiteral("{muted}"));
        break;
      default:
        chipText = QStringLiteral("🔖 ") + tr_("printerStatusSaved");
        colour = themed(QStringLiteral("{primary}"));
        break;
    }
    auto* chip = new QPushButton(chipText, this);
    chip->setObjectName(QStringLiteral("statusChip"));
    chip->setFlat(true);
    // colour is a bare hex value, since themed() was given nothing but a role, and so QColor can
    // parse it back. lighter(185) raises the brightness by a factor of 1.85 and takes any excess
    // off the saturation, which gives a pale background in the same hue.
    chip->setStyleSheet(
        QStringLiteral(
            "QPushButton { color:%1; font-weight:700; border-radius:10px; padding:4px 10px; background:%2; }")
            .arg(colour, QColor(colour).lighter(185).name()));
    // Only an unreachable printer makes the chip act as a button, for a new check; otherwise a
    // click does nothing.
    if (s.status == PrinterStatus::unreachable)
      connect(chip, &QPushButton::clicked, &c_, &PrinterSettingsController::checkStatus);
    row->addWidget(chip);
    printerBox_->addLayout(row);
    if (s.status == PrinterStatus::unreachable) {
      auto* h = new QLabel(tr_("printerUnreachableHint"), this);
      h->setWordWrap(true);
      h->setStyleSheet(themed(QStringLiteral("color:{error};")));
      printerBox_->addWidget(h);
    }
    auto* buttons = new QHBoxLayout();
    // While a page prints, the hourglass shows and both buttons are off, so neither a second test
    // nor a removal can be started from here during the job.
    auto* test =
        new QPushButton((s.printing ? QStringLiteral("⏳ ") : QStringLiteral("🖨 ")) + tr_("printerTest"), this);
    test->setObjectName(QStringLiteral("testPrint"));
    test->setEnabled(!s.printing);
    connect(test, &QPushButton::clicked, &c_, &PrinterSettingsController::testPrint);
    auto* remove = new QPushButton(QStringLiteral("🗑 ") + tr_("printerRemove"), this);
    remove->setObjectName(QStringLiteral("removePrinter"));
    remove->setStyleSheet(themed(QStringLiteral("color:{error};")));
    remove->setEnabled(!s.printing);
    connect(remove, &QPushButton::clicked, &c_, &PrinterSettingsController::removePrinter);
    buttons->addWidget(test);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    printerBox_->addLayout(buttons);
  }
  // No search can be opened from the cards while a print or a connection attempt is running.
  for (QPushButton* b : typeCards_) b->setEnabled(!s.printing && !s.connectingKey);
  // Same order as the paper buttons made in the constructor: index 0 is 58 mm, 1 is 72 mm and 2 is
  // 80 mm.
  const PaperSize papers[] = {PaperSize::mm58, PaperSize::mm72, PaperSize::mm80};
  for (int i = 0; i < paperButtons_.size(); ++i) paperButtons_.at(i)->setChecked(papers[i] == s.paperSize);
  for (int i = 0; i < copyButtons_.size(); ++i) copyButtons_.at(i)->setChecked(i + 1 == s.receiptCopies);
  // A language without an entry gives index -1, which leaves the box with no selection.
  language_->setCurrentIndex(language_->findData(static_cast<int>(s.receiptLanguage)));
  {
    // Without the blocker, showing the stored value would fire toggled and send it back to the
    // controller as if the user had changed it.
    const QSignalBlocker block(images_);
    images_->setChecked(s.showReceiptImages);
  }
}

// Draws a search that openSearch() has already started; the constructor starts none itself. The
// manual entry form exists for network printers only, so for the other types its widgets, and the
// accessors that return them, are null.
PrinterSearchDialog::PrinterSearchDialog(PrinterSettingsController& controller, PrinterConnectionType type,
                                         QWidget* parent)
    : QDialog(parent), c_(controller), type_(type) {
  setWindowTitle(typeName(type));
  setMinimumWidth(420);
  setMaximumWidth(520);
  auto* root = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  auto* title = new QLabel(typeIcon(type) + QStringLiteral("  ") + typeName(type), this);
  title->setStyleSheet(QStringLiteral("font-weight:700; font-size:16px;"));
  header->addWidget(title, 1);
  auto* close = new QPushButton(QStringLiteral("✕"), this);
  close->setToolTip(tr_("close"));
  close->setFlat(true);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  header->addWidget(close);
  root->addLayout(header);
  progress_ = new QLabel(QStringLiteral("⏳ ") + tr_("scanningForPrinters"), this);
  root->addWidget(progress_);
  list_ = new QVBoxLayout();
  root->addLayout(list_);
  empty_ = new QLabel(this);
  empty_->setWordWrap(true);
  empty_->setAlignment(Qt::AlignCenter);
  root->addWidget(empty_);
  again_ = new QPushButton(QStringLiteral("⟳ ") + tr_("printerSearchAgain"), this);
  // Searches again for the type the dialog was opened with, which does not change during its life.
  connect(again_, &QPushButton::clicked, this, [this] { c_.startSearch(type_); });
  root->addWidget(again_, 0, Qt::AlignLeft);
  if (type == PrinterConnectionType::network) {
    auto* office = new QLabel(QStringLiteral("ⓘ ") + tr_("printerOfficeHint"), this);
    office->setWordWrap(true);
    root->addWidget(office);
    root->addSpacing(24);
    manual_ = new QPushButton(QStringLiteral("✎ ") + tr_("printerManualEntry"), this);
    root->addWidget(manual_, 0, Qt::AlignLeft);
    form_ = new QWidget(this);
    auto* f = new QVBoxLayout(form_);
    f->setContentsMargins(0, 0, 0, 0);
    auto* fl = new QLabel(tr_("printerManualEntry"), form_);
    fl->setStyleSheet(QStringLiteral("font-weight:600;"));
    f->addWidget(fl);
    address_ = new QLineEdit(form_);
    address_->setPlaceholderText(QStringLiteral("192.168.0.183"));
    address_->setToolTip(tr_("printerIpAddress"));
    address_->setLayoutDirection(Qt::LeftToRight);
    // Limits the characters, not the form: 192.168 passes as well. An empty field is acceptable
    // too, and this matters because QLineEdit sends returnPressed only for acceptable input.
    address_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), address_));
    connect(address_, &QLineEdit::returnPressed, this, &PrinterSearchDialog::connectManual);
    f->addWidget(new QLabel(tr_("printerIpAddress"), form_));
    f->addWidget(address_);
    portRow_ = new QWidget(form_);
    auto* pr = new QVBoxLayout(portRow_);
    pr->setContentsMargins(0, 10, 0, 0);
    pr->addWidget(new QLabel(tr_("printerPort"), portRow_));
    // connectManual() reads this field even while its row is hidden, so the preset 9100 applies
    // until the user opens the advanced part and changes it.
    port_ = new QLineEdit(QStringLiteral("9100"), portRow_);
    port_->setLayoutDirection(Qt::LeftToRight);
    port_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port_));
    pr->addWidget(port_);
    portRow_->hide();
    f->addWidget(portRow_);
    formError_ = new QLabel(form_);
    formError_->setWordWrap(true);
    formError_->setStyleSheet(themed(QStringLiteral("color:{error};")));
    formError_->hide();
    f->addWidget(formError_);
    auto* actions = new QHBoxLayout();
    advanced_ = new QPushButton(tr_("printerAdvanced"), form_);
    advanced_->setFlat(true);
    // Works one way: once the port row is open, the button that opened it disappears. adjustSize()
    // then fits the dialog to the added row.
    connect(advanced_, &QPushButton::clicked, this, [this] {
      portRow_->show();
      advanced_->hide();
      adjustSize();
    });
    actions->addWidget(advanced_);
    actions->addStretch(1);
    connect_ = new QPushButton(tr_("printerConnect"), form_);
    connect(connect_, &QPushButton::clicked, this, &PrinterSearchDialog::connectManual);
    actions->addWidget(connect_);
    f->addSpacing(10);
    f->addLayout(actions);
    form_->hide();
    root->addWidget(form_);
    // The form takes the place of the button that opens it, and the cursor goes straight to the
    // address.
    connect(manual_, &QPushButton::clicked, this, [this] {
      manual_->hide();
      form_->show();
      address_->setFocus();
      adjustSize();
    });
  }
  root->addStretch(1);
  connect(&c_, &PrinterSettingsController::changed, this, &PrinterSearchDialog::rebuild);
  rebuild();
}

// Sends the typed address and port to the controller and waits for its callback. No error closes
// the dialog; an error keeps the form open with its input, ready for another try.
void PrinterSearchDialog::connectManual() {
  // Enter in the address field leads here directly, past the disabled connect button, so the flag
  // has to stop a second attempt.
  if (busy_) return;
  bool ok = false;
  // Text that is no int is passed on as -1: "9100" gives 9100, while an empty field or
  // 99999999999, too large for an int, gives -1.
  const int port = port_->text().trimmed().toInt(&ok);
  // Set before the call, so that even an answer arriving during the call ends with the flag
  // cleared. The rebuild below shows the hourglass on the button.
  busy_ = true;
  formError_->hide();
  rebuild();
  // The user may close the dialog while the attempt runs, and closing deletes it; the callback
  // then finds a null pointer and does nothing.
  QPointer<PrinterSearchDialog> self(this);
  c_.connectManualPrinter(address_->text(), ok ? port : -1, [self](std::optional<QString> error) {
    if (!self) return;
    if (!error) {
      self->accept();
      return;
    }
    self->busy_ = false;
    self->formError_->setText(*error);
    // An empty error text still counts as a failure, but no blank error line is shown for it.
    self->formError_->setVisible(!error->isEmpty());
    self->rebuild();
    self->adjustSize();
  });
}

// Remakes the result tiles from the state at every change, then sets the empty message and the
// buttons.
void PrinterSearchDialog::rebuild() {
  const PrinterSettingsState& s = c_.state();
  progress_->setVisible(s.searching);
  clearLayout(list_);
  // The old tiles are about to be deleted, so their pointers must leave the list together with
  // them.
  tiles_.clear();
  for (const PrinterDevice& d : s.foundPrinters) {
    // Devices are compared by deviceKey(). If a tile is both selected and connecting, the
    // hourglass wins over the check mark.
    const bool selected = s.selectedPrinter && s.selectedPrinter->deviceKey() == d.deviceKey();
    const bool connecting = s.connectingKey && *s.connectingKey == d.deviceKey();
    const QString detail = detailText(d);
    auto* tile = new QPushButton(typeIcon(d.connectionType) + QStringLiteral("  ") + d.name +
                                     (detail.isEmpty() ? QString() : QStringLiteral("\n     ") + detail) +
                                     (connecting ? QStringLiteral("   ⏳")
                                      : selected ? QStringLiteral("   ✔")
                                                 : QString()),
                                 this);
    tile->setStyleSheet(
        selected ? themed(QStringLiteral("QPushButton { text-align:left; padding:10px; border:1px solid {primary}; "
                                         "border-radius:12px; background:{tint}; }"))
                 : themed(QStringLiteral(
                       "QPushButton { text-align:left; padding:10px; border:1px solid {line}; border-radius:12px; }")));
    // One attempt at a time: while any device is connecting, all tiles are disabled.
    tile->setEnabled(!s.connectingKey);
    QPointer<PrinterSearchDialog> self(this);
    // The device is captured by value because the found list can change before the click. A failed
    // selection leaves the dialog open for another choice.
    connect(tile, &QPushButton::clicked, this, [this, self, d] {
      c_.selectFoundPrinter(d, [self](bool ok) {
        if (ok && self) self->accept();
      });
    });
    list_->addWidget(tile);
    tiles_ << tile;
  }
  QString emptyText;
  // searched separates a finished search without results from one that has not run yet, for which
  // no message appears.
  if (s.searched && s.foundPrinters.isEmpty()) {
    if (type_ == PrinterConnectionType::network) {
      // No scanned subnet means there was no network to look in, which is a different message from
      // finding no printer there.
      if (s.scannedSubnets.isEmpty())
        emptyText = tr_("printerNoNetwork");
      else {
        QStringList nets;
        // Entries 192.168.0 and 10.0.0 become "192.168.0.x / 10.0.0.x" in the message.
        for (const QString& n : s.scannedSubnets) nets << n + QStringLiteral(".x");
        emptyText = printingText(QStringLiteral("printerNoneFoundNetwork"),
                                 {{QStringLiteral("subnets"), nets.join(QStringLiteral(" / "))}});
      }
    } else if (type_ == PrinterConnectionType::usb) {
      emptyText = tr_("printerNoneFoundWindows");
    } else {
      emptyText = tr_("printerNoneFound");
    }
  }
  empty_->setText(emptyText);
  empty_->setVisible(!emptyText.isEmpty());
  again_->setEnabled(!s.searching && !s.connectingKey);
  // Null unless this is a network search.
  if (connect_) {
    connect_->setEnabled(!busy_ && !s.connectingKey);
    connect_->setText((busy_ ? QStringLiteral("⏳ ") : QString()) + tr_("printerConnect"));
  }
}

}  // namespace pos
