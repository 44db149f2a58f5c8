/*
 * Shows one transaction as a PDF next to a panel with its summary, document options and customer
 * fields, and prints, saves or shares that PDF. State lives in the preview controller: widgets
 * pass edits to it, its changed signal leads to refresh(), and refresh() writes the state back
 * into the widgets. The first show event starts the load. An action marks the screen busy, makes
 * sure an invoice has its number, fetches the bytes and calls a platform handler, whose answer
 * ends the busy state. Callbacks that may outlive the screen check a shared alive flag first.
 */
#include "documents/screens/documents_screen.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "data/platform/clock.h"
#include "data/platform/log.h"
#include "data/row_keys.h"
#include "documents/document_files.h"
#include "documents/screens/document_print.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

// The one lookup of the screen's texts.

QString problemText(const DocumentPreviewState& s) {
  // A state without a recorded problem reads as not found. A read failure leaves the switch to
  // reach the ending below, the one text that also shows the error detail.
  switch (s.problem.value_or(PreviewProblem::notFound)) {
    case PreviewProblem::notFound: return translate("notFound");
    case PreviewProblem::buildFailed: return translate("documentBuildFailed");
    case PreviewProblem::readFailed: break;
  }
  return translate("failed") + QStringLiteral("\n") + s.errorDetail;
}

// A missing timestamp and one that can't be parsed both give "-", so the summary keeps its row in
// either case.
QString formatDocumentDate(const std::optional<QString>& text) {
  if (!text) return QStringLiteral("-");
  const auto parsed = parseTimestamp(*text);
  if (!parsed) return QStringLiteral("-");
  return formatDatePattern(QStringLiteral("d MMMM y \u2022 HH:mm"), *parsed);
}

// Both texts are escaped because the summary label renders HTML; a customer device named "A<B"
// would otherwise break the table. The bold tag is added after escaping so that it still works as
// markup. The two-argument arg() fills both places in one pass, so a "%1" inside a label isn't
// taken for a placeholder.
QString row(const QString& label, const QString& value, bool bold = false) {
  const QString v = value.toHtmlEscaped();
  return QStringLiteral("<tr><td style='padding:2px 12px 2px 0'>%1</td><td align='right'>%2</td></tr>")
      .arg(label.toHtmlEscaped(), bold ? QStringLiteral("<b>%1</b>").arg(v) : v);
}

// The three known methods double as translation keys. Any other stored text is shown as it is
// rather than looked up.
QString paymentText(const QString& method) {
  if (method == QLatin1String("cash") || method == QLatin1String("bank") || method == QLatin1String("debt")) {
    return translate(method);
  }
  return method;
}

// The style is tied to the object name, so the border and background stay on the frame and don't
// spread to the labels and fields inside it.
QFrame* card(QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setObjectName(QStringLiteral("documentCard"));
  // A card of the theme: its text colour then always reads on it.
  const ColorScheme& c = activeTheme().scheme;
  f->setStyleSheet(QStringLiteral("#documentCard{border:1px solid %1;border-radius:8px;background:%2;}")
                       .arg(c.outline.name(), c.surfaceContainer.name()));
  return f;
}

}  // namespace

// A failure with a sentence of its own gets that sentence and isn't logged here. Otherwise the
// technical detail goes to the log under the fallback key, and the person reads only the
// translated fallback.
QString documentActionFailure(const Error& error, const QString& fallbackKey) {
  if (const auto key = failureSentenceKey(error)) return translate(*key);
  writeLog(LogLevel::warning, fallbackKey + QStringLiteral(": ") + error.toString() + QLatin1Char(' ') + error.message);
  return translate(fallbackKey);
}

// ---- platform actions ----

void DocumentActionHandlers::print(QWidget* parent, const QByteArray& bytes, const QString& jobName,
                                   std::function<void(Result<Unit>)> done) {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(jobName);
  printer->setPageSize(QPageSize(QPageSize::A4));
  auto* dialog = new QPrintDialog(printer.get(), parent);
  // The printer lives as long as the dialog that points at it.
  openDialog(dialog, parent ? static_cast<QObject*>(parent) : dialog,
             [printer, bytes, done = std::move(done)](int result) {
               // A cancelled dialog reports success: nothing went wrong, so the caller shows no
               // error, yet it still gets the answer that ends its busy state.
               if (result != QDialog::Accepted) return done(Success());
               done(printDocumentPdf(*printer, bytes));
             });
}

namespace {

// Our own question when the chosen file exists, so it can offer a new name.
void askExistingFile(QWidget* parent, const QString& path, std::function<void(ExistingFileChoice)> answer) {
  // The answer is read from the clicked button, as the result code of a message box with custom
  // buttons doesn't say which one it was. Anything other than the first two buttons counts as
  // cancel, so a file is replaced only on an explicit click.
  auto* box = new QMessageBox(QMessageBox::Question, translate("savePdf"),
                              translate("fileAlreadyExists").replace(QStringLiteral("{name}"), path),
                              QMessageBox::NoButton, parent);
  QPushButton* replace = box->addButton(translate("replaceFile"), QMessageBox::DestructiveRole);
  QPushButton* keep = box->addButton(translate("saveUnderNewName"), QMessageBox::AcceptRole);
  box->addButton(translate("cancel"), QMessageBox::RejectRole);
  box->setObjectName(QStringLiteral("existingFileQuestion"));
  openDialog(box, parent ? static_cast<QObject*>(parent) : box, [box, replace, keep, answer](int) {
    if (box->clickedButton() == replace) return answer(ExistingFileChoice::replace);
    if (box->clickedButton() == keep) return answer(ExistingFileChoice::saveUnderNewName);
    answer(ExistingFileChoice::cancel);
  });
}

}  // namespace

// Works in up to two dialogs: one picks the path, and a second appears only if a non-empty file is
// already there. The answer is true when a file was written, false when the person backed out, and
// a failure when the write failed.
void DocumentActionHandlers::save(QWidget* parent, const QByteArray& bytes, const QString& suggestedName,
                                  std::function<void(Result<bool>)> done) {
  const QString start =
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(suggestedName);
  auto* dialog = new QFileDialog(parent, translate("savePdf"), start, QStringLiteral("PDF (*.pdf)"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  // Qt's own overwrite prompt is turned off because askExistingFile asks instead; with both, the
  // person would be asked twice.
  dialog->setOption(QFileDialog::DontConfirmOverwrite);
  localizeFileDialog(dialog);
  // The second dialog opens after the first has closed, and the parent may be gone by then. The
  // guarded pointer turns null in that case, and askExistingFile accepts a null parent.
  QPointer<QWidget> owner(parent);
  openDialog(dialog, parent ? static_cast<QObject*>(parent) : dialog,
             [dialog, owner, bytes, done = std::move(done)](int result) {
               const QStringList chosen = dialog->selectedFiles();
               if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
                 return done(Success(false));
               const QString path = chosen.first();
               // The person's choice is already made when this runs, so the callback given to
               // savePdfFile just returns it instead of opening a dialog in the middle of the
               // write.
               auto write = [path, bytes, done](ExistingFileChoice choice) {
                 Result<PdfSaveOutcome> r = savePdfFile(path, bytes, [choice](const QString&) { return choice; });
                 if (r.isFailure()) return done(Failure(r.error()));
                 done(Success(r.data().saved));
               };
               const QFileInfo info(path);
               // A free path, a folder or an empty file skips the question. If savePdfFile still
               // asks, for instance because a file has appeared in the meantime, it hears cancel,
               // since nobody agreed to a replacement.
               if (!info.exists() || info.isDir() || info.size() == 0) return write(ExistingFileChoice::cancel);
               askExistingFile(owner, path, write);
             });
}

// The bytes are first written to the temporary folder because shareFile takes a path. Unlike print
// and save, this returns its result directly, so the caller must finish the action itself.
Result<Unit> DocumentActionHandlers::share(QWidget*, const QByteArray& bytes, const QString& fileName,
                                           const QString& title) {
  Result<QString> path = writeShareCopy(QDir::tempPath(), fileName, bytes, appClock().nowLocal());
  if (path.isFailure()) return Failure(path.error());
  return shareFile(path.data(), title);
}

// Prints the A4 receipt without a screen or controller, building the PDF on the spot. A build
// failure goes to done before any dialog opens. With no handlers given, the standard ones are
// used.
void printTransactionA4(QWidget* parent, DocumentBuildService& service, const Transaction& transaction,
                        std::function<void(Result<Unit>)> done, DocumentActionHandlers* handlers) {
  Result<QByteArray> pdf = service.buildA4Pdf(transaction, A4BuildOptions{});
  if (pdf.isFailure()) return done(Failure(pdf.error()));
  const QString receipt = transaction.receiptNumber.value_or(QString()).trimmed();
  // The trimmed receipt number names the job, or the id if that is blank: " A17 " gives
  // bon_de_vente_A17, while an empty number with id 42 gives bon_de_vente_42.
  const QString job = QStringLiteral("bon_de_vente_") + (receipt.isEmpty() ? QString::number(transaction.id) : receipt);
  if (handlers) return handlers->print(parent, pdf.data(), job, std::move(done));
  // A temporary object is enough here, as print keeps nothing of it: the dialog callback holds its
  // own printer, bytes and done.
  DocumentActionHandlers().print(parent, pdf.data(), job, std::move(done));
}

// ---- preview pane ----

DocumentPdfPreviewPane::DocumentPdfPreviewPane(std::shared_ptr<DocumentPreviewController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  progress_ = new QProgressBar(this);
  // An empty range makes Qt show a moving bar without a percentage, as the build reports no
  // progress, only whether it is running.
  progress_->setRange(0, 0);
  progress_->setMaximumHeight(3);
  progress_->setTextVisible(false);
  layout->addWidget(progress_);
  stack_ = new QStackedWidget(this);
  message_ = new QLabel(stack_);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  view_ = new QPdfView(stack_);
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setStyleSheet(QStringLiteral("background:%1;").arg(activeTheme().scheme.surfaceContainerLowest.name()));
  document_ = new QPdfDocument(this);
  view_->setDocument(document_);
  stack_->addWidget(message_);
  stack_->addWidget(view_);
  layout->addWidget(stack_, 1);
  // The direct refresh() after connecting matters for a pane opened late, such as the full-screen
  // one: the PDF may be ready already, and no further signal need follow.
  connect(controller_.get(), &DocumentPreviewController::changed, this, &DocumentPdfPreviewPane::refresh);
  refresh();
}

int DocumentPdfPreviewPane::pageCount() const { return document_->pageCount(); }

// While a rebuild runs, the last PDF stays in view as long as the state still holds its bytes, and
// only the thin bar shows the work. The message page is used just when there are no bytes.
void DocumentPdfPreviewPane::refresh() {
  const DocumentPreviewState& s = controller_->state();
  progress_->setVisible(s.building);
  if (!s.pdfBytes) {
    // A problem is shown only once no build is running, so a retry replaces the old error with the
    // waiting text.
    message_->setText(!s.problem || s.building ? translate("pleaseWait") : problemText(s));
    stack_->setCurrentWidget(message_);
    return;
  }
  // The changed signal also reports edits that leave the PDF alone. Comparing build counts avoids
  // loading the same bytes again, which would disturb the page being read.
  if (shownBuild_ != s.buildCount) {
    shownBuild_ = s.buildCount;
    // The order matters: the document reads from the buffer while it is loaded, so it must be
    // closed before the old buffer is deleted. The new buffer is a member for the same reason, as
    // a local one would vanish while pages are still being drawn.
    document_->close();
    delete buffer_;
    buffer_ = new QBuffer(this);
    buffer_->setData(*s.pdfBytes);
    buffer_->open(QIODevice::ReadOnly);
    document_->load(buffer_);
  }
  stack_->setCurrentWidget(view_);
}

// ---- screen ----

DocumentsScreen::DocumentsScreen(std::shared_ptr<DocumentPreviewController> controller, qint64 transactionId,
                                 DocumentsScreenOptions options, std::shared_ptr<DocumentActionHandlers> handlers,
                                 QWidget* parent)
    : QWidget(parent),
      controller_(std::move(controller)),
      handlers_(handlers ? std::move(handlers) : std::make_shared<DocumentActionHandlers>()),
      options_(std::move(options)),
      transactionId_(transactionId) {
  // The widgets must exist before the first refresh(), which writes to nearly all of them without
  // null checks.
  buildUi();
  connect(controller_.get(), &DocumentPreviewController::changed, this, &DocumentsScreen::refresh);
  refresh();
}

// Pending callbacks hold only a weak pointer to this flag. Clearing it first turns away one that
// runs while the screen is being torn down; afterwards the lock itself fails.
DocumentsScreen::~DocumentsScreen() { *alive_ = false; }

QWidget* DocumentsScreen::sectionTitle(const QString& key, QWidget* parent) {
  auto* l = new QLabel(translate(key), parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// Builds three stacked pages, for loading, error and content, and refresh() picks the one to show.
// The child builders fill in member pointers that refresh() relies on, so a widget dropped here
// must be dropped there too.
void DocumentsScreen::buildUi() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  body_ = new QStackedWidget(this);
  root->addWidget(body_);

  loadingLabel_ = new QLabel(translate("pleaseWait"), body_);
  loadingLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_ = new QLabel(body_);
  errorLabel_->setAlignment(Qt::AlignCenter);
  errorLabel_->setWordWrap(true);
  content_ = new QWidget(body_);
  body_->addWidget(loadingLabel_);
  body_->addWidget(errorLabel_);
  body_->addWidget(content_);

  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  previewPane_ = new DocumentPdfPreviewPane(controller_, content_);
  divider_ = new QFrame(content_);
  divider_->setFixedWidth(1);
  divider_->setStyleSheet(QStringLiteral("background:%1;").arg(activeTheme().scheme.outline.name()));
  sidePanel_ = new QWidget(content_);
  // The preview takes two parts of the width and the panel one: at 1200 pixels that is roughly 800
  // and 400. When refreshLayout() hides the pane and the divider, the panel gets the whole row.
  row->addWidget(previewPane_, 2);
  row->addWidget(divider_);
  row->addWidget(sidePanel_, 1);

  auto* side = new QVBoxLayout(sidePanel_);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(0);
  auto* scroll = new QScrollArea(sidePanel_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll);
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(18, 18, 18, 18);
  col->setSpacing(18);
  scroll->setWidget(inner);
  side->addWidget(scroll, 1);

  col->addWidget(buildSummaryCard(inner));
  col->addWidget(buildKindBox(inner));
  col->addWidget(buildOptions(inner));
  col->addWidget(buildCustomerCard(inner));
  col->addStretch();

  // Outside the scrolling part.
  buildActions(side);
}

QFrame* DocumentsScreen::buildSummaryCard(QWidget* inner) {
  QFrame* summaryCard = card(inner);
  auto* sl = new QVBoxLayout(summaryCard);
  sl->setContentsMargins(12, 12, 12, 12);
  sl->addWidget(sectionTitle(QStringLiteral("documentSummary"), summaryCard));
  summary_ = new QLabel(summaryCard);
  // Set explicitly because refresh() fills this label with an HTML table whose cell texts row()
  // has escaped.
  summary_->setTextFormat(Qt::RichText);
  sl->addWidget(summary_);

  return summaryCard;
}

QWidget* DocumentsScreen::buildKindBox(QWidget* inner) {
  kindBox_ = new QWidget(inner);
  auto* kl = new QVBoxLayout(kindBox_);
  kl->setContentsMargins(0, 0, 0, 0);
  kl->addWidget(sectionTitle(QStringLiteral("documentKind"), kindBox_));
  auto* chips = new QHBoxLayout();
  chips->setSpacing(9);
  receiptChip_ = new QPushButton(translate("saleReceiptA4"), kindBox_);
  invoiceChip_ = new QPushButton(translate("fullInvoice"), kindBox_);
  // The chips don't exclude each other by themselves. refresh() sets both from the controller's
  // kind, which keeps exactly one checked.
  for (QPushButton* chip : {receiptChip_, invoiceChip_}) {
    chip->setCheckable(true);
    chip->setAutoExclusive(false);
    chips->addWidget(chip);
  }
  chips->addStretch();
  kl->addLayout(chips);
  // Clicking the chip that is already checked unchecks it in Qt. The direct refresh() puts the
  // mark back even if setKind sees no change and sends no signal.
  connect(receiptChip_, &QPushButton::clicked, this, [this] {
    controller_->setKind(DocumentKind::saleReceiptA4);
    refresh();
  });
  connect(invoiceChip_, &QPushButton::clicked, this, [this] {
    controller_->setKind(DocumentKind::fullInvoice);
    refresh();
  });
  legalBanner_ = new QFrame(kindBox_);
  legalBanner_->setStyleSheet(QStringLiteral("QFrame{background:%1;border-radius:8px;}")
                                  .arg(blend(activeTheme().scheme.warning, activeTheme().scheme.surface, 0.18).name()));
  auto* bl = new QVBoxLayout(legalBanner_);
  auto* heading = new QLabel(QStringLiteral("\u24D8 ") + translate("invoiceStoreLegalMissing"), legalBanner_);
  heading->setWordWrap(true);
  QFont hf = heading->font();
  hf.setBold(true);
  heading->setFont(hf);
  legalMissing_ = new QLabel(legalBanner_);
  legalMissing_->setWordWrap(true);
  auto* complete = new QPushButton(translate("completeStoreData"), legalBanner_);
  complete->setObjectName(QStringLiteral("completeStoreData"));
  complete->setVisible(bool(options_.openStoreProfile));
  connect(complete, &QPushButton::clicked, this, [this] {
    if (options_.openStoreProfile) options_.openStoreProfile();
    // Asks for the missing ids again once the callback returns. If the profile form opens over
    // this screen and is closed later, showEvent() does the same on the way back.
    controller_->refreshMissingStoreLegalIds();
  });
  bl->addWidget(heading);
  bl->addWidget(legalMissing_);
  bl->addWidget(complete, 0, Qt::AlignLeading);
  kl->addSpacing(9);
  kl->addWidget(legalBanner_);

  return kindBox_;
}

QWidget* DocumentsScreen::buildOptions(QWidget* inner) {
  auto* optionsBox = new QWidget(inner);
  auto* ol = new QVBoxLayout(optionsBox);
  ol->setContentsMargins(0, 0, 0, 0);
  ol->addWidget(sectionTitle(QStringLiteral("documentOptions"), optionsBox));
  auto* langLabel = new QLabel(translate("documentLanguage"), optionsBox);
  QFont lf = langLabel->font();
  lf.setBold(true);
  langLabel->setFont(lf);
  ol->addWidget(langLabel);
  language_ = new QComboBox(optionsBox);
  language_->addItem(translate("receiptLanguageAuto"), int(ReceiptLanguage::automatic));
  language_->addItem(QStringLiteral("العربية"), int(ReceiptLanguage::ar));
  language_->addItem(QStringLiteral("Français"), int(ReceiptLanguage::fr));
  language_->addItem(QStringLiteral("English"), int(ReceiptLanguage::en));
  // activated fires only when the person picks an entry, not when refresh() sets the index, so
  // showing the state never writes it back. The enum travels as an int in the item data.
  connect(language_, &QComboBox::activated, this,
          [this](int index) { controller_->setLanguage(ReceiptLanguage(language_->itemData(index).toInt())); });
  ol->addWidget(language_);
  images_ = new QCheckBox(translate("documentProductImages"), optionsBox);
  // The reversed direction puts the tick box after its text instead of before it, in left-to-right
  // and right-to-left languages alike.
  images_->setLayoutDirection(layoutDirection() == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight);
  // toggled also fires when refresh() calls setChecked. The comparison with the state stops that
  // echo; without it, showing a value would set it again and could start another round of changes.
  connect(images_, &QCheckBox::toggled, this, [this](bool on) {
    if (on != controller_->state().showImages) controller_->setShowImages(on);
  });
  ol->addWidget(images_);
  balanceRow_ = new QWidget(optionsBox);
  auto* brl = new QVBoxLayout(balanceRow_);
  brl->setContentsMargins(0, 0, 0, 0);
  balance_ = new QCheckBox(translate("documentCustomerBalance"), balanceRow_);
  balance_->setLayoutDirection(images_->layoutDirection());
  connect(balance_, &QCheckBox::toggled, this, [this](bool on) {
    if (on != controller_->state().showBalance) controller_->setShowBalance(on);
  });
  auto* hint = new QLabel(translate("documentCustomerBalanceHint"), balanceRow_);
  setTone(hint, QStringLiteral("muted"));
  hint->setWordWrap(true);
  brl->addWidget(balance_);
  brl->addWidget(hint);
  ol->addWidget(balanceRow_);

  return optionsBox;
}

QFrame* DocumentsScreen::buildCustomerCard(QWidget* inner) {
  QFrame* customerCard = card(inner);
  auto* cl = new QVBoxLayout(customerCard);
  cl->setContentsMargins(12, 12, 12, 12);
  auto* ctitle = new QHBoxLayout();
  ctitle->addWidget(sectionTitle(QStringLiteral("documentCustomer"), customerCard));
  registeredBadge_ = new QLabel(QStringLiteral("\u2714 ") + translate("documentRegisteredCustomer"), customerCard);
  registeredBadge_->setStyleSheet(
      QStringLiteral("background:%1;border-radius:6px;padding:2px 6px;").arg(primaryTint(activeTheme().scheme).name()));
  setTone(registeredBadge_, QStringLiteral("primary"));
  ctitle->addWidget(registeredBadge_);
  ctitle->addStretch();
  cl->addLayout(ctitle);
  auto* chint = new QLabel(translate("documentCustomerHint"), customerCard);
  chint->setWordWrap(true);
  setTone(chint, QStringLiteral("muted"));
  cl->addWidget(chint);
  // Adds a label and a line edit to the given layout, with one translation key serving as label,
  // placeholder and tooltip. The parent is passed separately so that the legal fields belong to
  // their own container.
  auto field = [&](const char* key, QWidget* parent, QLayout* layout) {
    auto* e = new QLineEdit(parent);
    e->setPlaceholderText(translate(key));
    e->setToolTip(translate(key));
    layout->addWidget(new QLabel(translate(key), parent));
    layout->addWidget(e);
    return e;
  };
  name_ = field("customerName", customerCard, cl);
  phone_ = field("phone", customerCard, cl);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
  address_ = field("address", customerCard, cl);
  // The four legal ids share one container, so refresh() can hide their labels and inputs together
  // when the document doesn't use them.
  legalFields_ = new QWidget(customerCard);
  auto* lfl = new QVBoxLayout(legalFields_);
  lfl->setContentsMargins(0, 0, 0, 0);
  rc_ = field("storeRc", legalFields_, lfl);
  nif_ = field("storeNif", legalFields_, lfl);
  nis_ = field("storeNis", legalFields_, lfl);
  ai_ = field("storeAi", legalFields_, lfl);
  cl->addWidget(legalFields_);
  // textEdited reports typing only, not setText. Filling the fields from the loaded state
  // therefore doesn't count as an edit by the person.
  connect(name_, &QLineEdit::textEdited, controller_.get(), &DocumentPreviewController::setCustomerName);
  connect(phone_, &QLineEdit::textEdited, controller_.get(), &DocumentPreviewController::setCustomerPhone);
  connect(address_, &QLineEdit::textEdited, controller_.get(), &DocumentPreviewController::setCustomerAddress);
  connect(rc_, &QLineEdit::textEdited, controller_.get(), &DocumentPreviewController::setLegalRc);
  connect(nif_, &QLineEdit::textEdited, controller_.get(), &DocumentPreviewController::setLegalNif);
  connect(nis_, &QLineEdit::textEdited, controller_.get(), &DocumentPreviewController::setLegalNis);
  connect(ai_, &QLineEdit::textEdited, controller_.get(), &DocumentPreviewController::setLegalAi);
  saveCustomerRow_ = new QWidget(customerCard);
  auto* scl = new QHBoxLayout(saveCustomerRow_);
  scl->setContentsMargins(0, 0, 0, 0);
  saveCustomer_ = new QPushButton(translate("saveAsRegularCustomer"), saveCustomerRow_);
  customerSaved_ = new QLabel(QStringLiteral("\u2714 ") + translate("regularCustomerSaved"), saveCustomerRow_);
  customerSaved_->setWordWrap(true);
  scl->addWidget(saveCustomer_);
  scl->addWidget(customerSaved_, 1);
  connect(saveCustomer_, &QPushButton::clicked, this, [this] {
    // The result is known at once, so the message follows directly. The button and the saved label
    // aren't touched here; they change when refresh() reads the new state.
    if (controller_->saveAsRegularCustomer()) {
      showInfoSnackBar(translate("regularCustomerSaved"));
    } else {
      showErrorSnackBar(translate("failed"));
    }
  });
  cl->addWidget(saveCustomerRow_);
  return customerCard;
}

// Takes the outer layout of the panel rather than the scrolled column, so the buttons stay in
// reach however long the form gets.
void DocumentsScreen::buildActions(QVBoxLayout* side) {
  auto* line = new QFrame(sidePanel_);
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background:%1;").arg(activeTheme().scheme.outline.name()));
  side->addWidget(line);
  auto* actions = new QWidget(sidePanel_);
  auto* al = new QVBoxLayout(actions);
  al->setContentsMargins(18, 12, 18, 12);
  print_ = new QPushButton(QStringLiteral("\U0001F5A8 ") + translate("print"), actions);
  print_->setDefault(true);
  print_->setMinimumHeight(40);
  {
    const ColorScheme& c = activeTheme().scheme;
    print_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border-radius:8px;font-weight:bold;}"
                       "QPushButton:disabled{background:%3;}")
            .arg(c.primary.name(), c.onPrimary.name(), withOpacity(c.primary, 0.4).name(QColor::HexArgb)));
  }
  al->addWidget(print_);
  auto* secondary = new QHBoxLayout();
  preview_ = new QPushButton(translate("preview"), actions);
  savePdf_ = new QPushButton(translate("savePdf"), actions);
  share_ = new QPushButton(translate("share"), actions);
  return_ = new QPushButton(translate("saleReturnButton"), actions);
  for (QPushButton* b : {preview_, savePdf_, share_, return_}) secondary->addWidget(b);
  al->addLayout(secondary);
  side->addWidget(actions);
  // Print, save and share go through the same function, so its busy check lets only one of them
  // run at a time.
  connect(print_, &QPushButton::clicked, this, [this] { runDocumentAction(Action::print); });
  connect(savePdf_, &QPushButton::clicked, this, [this] { runDocumentAction(Action::save); });
  connect(share_, &QPushButton::clicked, this, [this] { runDocumentAction(Action::share); });
  connect(preview_, &QPushButton::clicked, this, &DocumentsScreen::openFullScreenPreview);
  connect(return_, &QPushButton::clicked, this, [this] {
    if (options_.openSaleReturn) options_.openSaleReturn(transactionId_);
  });
}

// The first show schedules the load; a later one only checks the store's legal ids again, and only
// if a transaction was loaded. The test for a later show comes before started_ is set, so the
// first show never does both.
void DocumentsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Back from the store profile form: the legal ids may be complete now.
  if (started_ && controller_->state().transaction) controller_->refreshMissingStoreLegalIds();
  if (!started_) {
    started_ = true;
    // After the first frame, as the screen is shown.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
      if (auto a = alive.lock(); a && *a) start();
    });
  }
}

// Sets the flag itself as well, so that a direct call before the screen is shown keeps showEvent()
// from loading a second time.
void DocumentsScreen::start() {
  started_ = true;
  controller_->load(transactionId_);
}

// Adds the trimmed receipt number once the transaction is loaded, or its id if the number is
// blank: with no number and id 42, the title ends in "• 42".
QString DocumentsScreen::title() const {
  const auto& s = controller_->state();
  QString t = translate("documentsTitle");
  if (s.transaction) {
    const QString receipt = s.transaction->receiptNumber.value_or(QString()).trimmed();
    t += QStringLiteral(" \u2022 ") + (receipt.isEmpty() ? QString::number(s.transaction->id) : receipt);
  }
  return t;
}

// The pane fits beside the panel from 900 pixels: at 899 it is hidden and the preview button
// appears in its place.
bool DocumentsScreen::previewBesidePanel() const { return width() >= 900; }

void DocumentsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshLayout();
}

// Depends on the width as well as on the state, so it is called on a resize and at the end of
// refresh(). The preview button is enabled only when there are bytes to show.
void DocumentsScreen::refreshLayout() {
  const bool wide = previewBesidePanel();
  previewPane_->setVisible(wide);
  divider_->setVisible(wide);
  const bool ready = controller_->state().pdfBytes.has_value();
  preview_->setVisible(!wide);
  preview_->setEnabled(ready);
}

// Runs on the first refresh with a loaded transaction and then never again. Writing the fields on
// later refreshes would move the cursor and could replace text while the person types, as each
// edit goes to the controller and may signal back.
void DocumentsScreen::fillCustomerFieldsOnce() {
  if (customerFilled_) return;
  customerFilled_ = true;
  const auto& s = controller_->state();
  name_->setText(s.documentCustomer.name);
  phone_->setText(s.documentCustomer.phone);
  address_->setText(s.documentCustomer.address);
  rc_->setText(s.customerLegalIds.rc);
  nif_->setText(s.customerLegalIds.nif);
  nis_->setText(s.customerLegalIds.nis);
  ai_->setText(s.customerLegalIds.ai);
}

// Copies the controller's state into the widgets. Loading and a missing transaction return early
// and leave the content page untouched behind the page on show, so code that needs the transaction
// belongs after those checks.
void DocumentsScreen::refresh() {
  const DocumentPreviewState& s = controller_->state();
  emit titleChanged(title());
  if (s.loading) {
    body_->setCurrentWidget(loadingLabel_);
    return;
  }
  if (!s.transaction) {
    errorLabel_->setText(problemText(s));
    body_->setCurrentWidget(errorLabel_);
    return;
  }
  body_->setCurrentWidget(content_);
  const Transaction& t = *s.transaction;
  const bool isReturn = s.isReturn();
  const bool invoice = s.kind == DocumentKind::fullInvoice;

  // Summary.
  QString rows;
  const QString number = t.receiptNumber.value_or(QString()).trimmed();
  rows += row(translate("transactionNumber"), number.isEmpty() ? QString::number(t.id) : number, true);
  if (isReturn) {
    // The sale a return refers to is named by its receipt number, then by its id, then by "-". The
    // row is always present on a return, even when the source is unknown.
    QString source = t.sourceReceiptNumber.value_or(QString()).trimmed();
    if (source.isEmpty() && t.sourceTransactionId) source = QString::number(*t.sourceTransactionId);
    rows += row(translate("saleReturnFrom"), source.isEmpty() ? QStringLiteral("-") : source);
  }
  if (t.hasInvoiceNumber()) {
    rows += row(translate("invoiceNumber"), *t.invoiceNumber, true);
    if (t.invoiceIssuedAt) rows += row(translate("invoiceDate"), formatDocumentDate(t.invoiceIssuedAt));
  }
  rows += row(translate("createdAt"), formatDocumentDate(t.createdAt));
  if (isReturn) {
    // A return counts as refunded in cash as soon as any amount changed hands: -500 shows cash,
    // and 0 shows the customer's account.
    rows += row(translate("saleRefundMode"),
                t.receivedAmount != 0 ? translate("saleRefundCash") : translate("saleRefundAccount"));
  } else {
    rows += row(translate("paymentMethod"), paymentText(t.paymentMethod));
  }
  const DocumentSale sale = documentSaleFrom(t);
  rows += row(translate("createdBy"), sale.sellerDisplayName().value_or(QStringLiteral("-")));
  if (t.actor && t.actor->deviceName && !t.actor->deviceName->trimmed().isEmpty()) {
    rows += row(translate("operationDevice"), *t.actor->deviceName);
  }
  // The sign is flipped for a return, so a stored total of -1500 reads as 1500 under the return
  // label.
  rows += row(isReturn ? translate("saleReturnTotal") : translate("total"),
              formatMoney(isReturn ? -t.totalAmount : t.totalAmount), true);
  summary_->setText(QStringLiteral("<table width='100%'>") + rows + QStringLiteral("</table>"));

  // Kind, banner, options.
  kindBox_->setVisible(!isReturn);
  // Setting the mark from code doesn't emit clicked, so these lines can't call setKind and loop
  // back here.
  receiptChip_->setChecked(!invoice);
  invoiceChip_->setChecked(invoice);
  legalBanner_->setVisible(invoice && !s.missingStoreLegalIds.isEmpty());
  QStringList missing;
  for (const QString& key : s.missingStoreLegalIds) missing << translate(key);
  legalMissing_->setText(missing.join(QStringLiteral("\u060C ")));
  // Looks the language up by its stored value, not its position, so entries can be reordered. An
  // unknown value gives index -1, which leaves the box without a selection.
  language_->setCurrentIndex(language_->findData(int(s.language)));
  images_->setChecked(s.showImages);
  // The balance option needs a registered customer and applies to sale receipts only, so it
  // disappears for invoices, returns and sales without a customer id.
  balanceRow_->setVisible(t.customerId.has_value() && !invoice && !isReturn);
  balance_->setChecked(s.showBalance);

  // Customer card.
  fillCustomerFieldsOnce();
  registeredBadge_->setVisible(t.customerId.has_value());
  legalFields_->setVisible(invoice && s.useCustomerLegalIds);
  // Offered only while the sale has no registered customer and the controller can save one. Inside
  // the row, the button gives way to the confirmation once customerSaved is set.
  saveCustomerRow_->setVisible(!t.customerId && controller_->canSaveCustomers());
  saveCustomer_->setVisible(!s.customerSaved);
  saveCustomer_->setEnabled(s.canSaveDocumentCustomer());
  saveCustomer_->setText(s.savingCustomer ? translate("pleaseWait") : translate("saveAsRegularCustomer"));
  customerSaved_->setVisible(s.customerSaved);

  // Actions.
  const bool ready = s.pdfBytes.has_value();
  // Print, save and share need a finished PDF and no running action. The return button below waits
  // only for the running action, since it uses the transaction and not the PDF.
  const bool free = ready && !busy_;
  print_->setEnabled(free);
  print_->setText(busy_ ? QStringLiteral("\u23F3 ") + translate("print")
                        : QStringLiteral("\U0001F5A8 ") + translate("print"));
  savePdf_->setEnabled(free);
  share_->setEnabled(free);
  return_->setVisible(!isReturn && options_.canReturnSale);
  return_->setEnabled(!busy_);
  refreshLayout();
}

// Runs one action from click to finish. A second click while busy, or a click before the
// transaction is loaded, does nothing. Once busy_ is set, each path must end in finish, or the
// buttons stay disabled; only a destroyed screen may skip it.
void DocumentsScreen::runDocumentAction(Action action) {
  if (busy_ || !controller_->state().transaction) return;
  busy_ = true;
  refresh();
  std::weak_ptr<bool> alive = alive_;
  // Captured by value in the later callbacks, so it can run after this function has returned. It
  // checks the flag itself, which lets the handlers call it without a check of their own.
  auto finish = [this, alive] {
    auto a = alive.lock();
    if (!a || !*a) return;
    busy_ = false;
    refresh();
    emit actionFinished();
  };
  // Read once, so that numbering, file name and share title follow the same kind even if a chip is
  // clicked while the action runs.
  const bool invoice = controller_->state().kind == DocumentKind::fullInvoice;
  auto withBytes = [this, alive, action, invoice, finish] {
    auto a = alive.lock();
    if (!a || !*a) return;
    runWithPdfBytes(action, invoice, finish);
  };
  if (!invoice) return withBytes();
  // The number is secured before the bytes are requested, so the PDF that leaves the screen can
  // carry it. If that fails, the action ends here with a message and no document is handed out.
  controller_->ensureInvoiceNumber([this, alive, withBytes, finish](bool numbered) {
    auto a = alive.lock();
    if (!a || !*a) return;
    if (!numbered) {
      showErrorSnackBar(translate("invoiceNumberFailed"));
      return finish();
    }
    withBytes();
  });
}

// Second half of an action, reached once numbering is settled. The bytes arrive through a
// callback, so the alive flag and the transaction are checked again at that point rather than
// relying on the checks made at the click.
void DocumentsScreen::runWithPdfBytes(Action action, bool invoice, std::function<void()> finish) {
  std::weak_ptr<bool> alive = alive_;
  controller_->currentPdfBytes([this, alive, action, invoice, finish](std::optional<QByteArray> bytes) {
    auto a = alive.lock();
    if (!a || !*a) return;
    const auto& s = controller_->state();
    if (!bytes || !s.transaction) {
      showErrorSnackBar(translate("documentBuildFailed"));
      finish();
      return;
    }
    const Transaction t = *s.transaction;
    const QString fileName = documentFileName(t, invoice);
    // The screen stays busy until the person has answered the dialog.
    try {
      // Print and save return from the callback because their dialogs are still open, and finish
      // runs with their answer. Share is done when its call returns, so it breaks out to the
      // shared finish below.
      switch (action) {
        case Action::print:
          // The job name is the file name without its last four characters, the length of ".pdf":
          // "sale.pdf" would print as "sale".
          handlers_->print(this, *bytes, fileName.chopped(4), [finish](Result<Unit> r) {
            if (r.isFailure()) showErrorSnackBar(documentActionFailure(r.error(), QStringLiteral("printFailed")));
            finish();
          });
          return;
        case Action::save:
          handlers_->save(this, *bytes, fileName, [finish](Result<bool> r) {
            if (r.isFailure()) {
              showErrorSnackBar(documentActionFailure(r.error(), QStringLiteral("failed")));
            } else if (r.data()) {
              showInfoSnackBar(translate("pdfSaved"));
            }
            finish();
          });
          return;
        case Action::share: {
          Result<Unit> r =
              handlers_->share(this, *bytes, fileName, invoice ? translate("fullInvoice") : translate("saleReceiptA4"));
          if (r.isFailure()) showErrorSnackBar(documentActionFailure(r.error(), QStringLiteral("shareFailed")));
          break;
        }
      }
    } catch (...) {
      // An exception from a handler becomes a message, and control goes on to finish below, so the
      // screen doesn't stay busy after it.
      showErrorSnackBar(failureSentence(Error::fromCurrentException(), "somethingWentWrongTryLater",
                                        QStringLiteral("document action")));
    }
    finish();
  });
}

// Opens a second pane on the same controller, so it follows later builds just like the one beside
// the panel. It loads its own copy of the document and is deleted with the dialog on close.
void DocumentsScreen::openFullScreenPreview() {
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(
      translate(controller_->state().kind == DocumentKind::fullInvoice ? "invoicePreview" : "saleReceiptA4"));
  auto* l = new QVBoxLayout(dialog);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new DocumentPdfPreviewPane(controller_, dialog));
  // Sets the size the dialog falls back to when the person leaves the maximized state.
  dialog->resize(window()->size());
  dialog->showMaximized();
}

}  // namespace pos
