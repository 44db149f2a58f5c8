/*
 * Shows the account's purchases as a searchable, paged list with total tiles, beside a pane that
 * draws one purchase as a note to share or print. load() fills index_, first with one page and
 * later with the whole list; a search turns it into hits_, positions in index_, from which a page
 * at a time is copied into shown_ for the painted list. Reads and searches go on across turns of
 * the event loop, so each carries a serial and drops its result once a newer one has started. The
 * pane follows the selection and looks its purchase up by id.
 */
#include "suppliers/screens/purchases_screen.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "data/platform/log.h"
#include "data/platform/threads.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/flow_layout.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"
#include "suppliers/purchase_numbers.h"
#include "suppliers/purchase_repository.h"
#include "suppliers/screens/purchase_screen_parts.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/wiring/suppliers_wiring.h"

namespace pos {

// Turns a purchase into the texts and figures one row paints. A missing or unreadable creation
// time gives the date "-" and leaves the time unset; a supplier name of blanks alone counts as
// none.
PurchaseRowData purchaseRowDataOf(const Purchase& p) {
  PurchaseRowData d;
  QDateTime dt;
  if (p.createdAt) {
    // Tried with milliseconds first, then as plain ISO, so either stored form is accepted. The
    // result is turned into local time before it is split into date and time, which can move a
    // purchase made near midnight UTC to the neighbouring day.
    dt = QDateTime::fromString(*p.createdAt, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(*p.createdAt, Qt::ISODate);
  }
  if (dt.isValid()) {
    const QDateTime local = dt.toLocalTime();
    d.date = local.toString(QStringLiteral("dd/MM/yyyy"));
    d.time = local.toString(QStringLiteral("HH:mm"));
  } else {
    d.date = QStringLiteral("-");
  }
  d.number = purchaseNumberText(p.purchaseNumber);
  if (p.supplierName && !p.supplierName->trimmed().isEmpty()) d.supplier = p.supplierName->trimmed();
  d.amount = p.totalAmount;
  d.lineCount = p.lines.size();
  d.totalQuantity = p.totalQuantity;
  d.isReturn = isReturnRow(p);
  return d;
}

// ---- The note ----

PurchaseNoteModel purchaseNoteModelFor(const PurchaseScreenEnv& env, const Purchase& purchase) {
  // The layout direction is taken when the model is built, so a note already on screen keeps its
  // direction until it is made again.
  const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
  return buildPurchaseNoteModel(
      purchase, env.storeName ? env.storeName() : QString(), env.storeLogo ? env.storeLogo() : QByteArray(),
      [](const QString& key) { return translate(key); }, [](qint64 v) { return formatMoney(v); }, rtl);
}

PurchaseNoteView::PurchaseNoteView(const PurchaseScreenEnv& env, const Purchase& purchase, QWidget* parent)
    : QWidget(parent), model_(purchaseNoteModelFor(env, purchase)) {
  setObjectName(QStringLiteral("PurchaseNoteView"));
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Makes layouts ask heightForWidth(), since a narrower note may wrap its texts and grow taller.
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
  setMaximumWidth(420);
  setMinimumWidth(260);
}

QSize PurchaseNoteView::sizeHint() const { return {420, heightForWidth(420)}; }

// Measures by painting: the note is drawn onto a one-pixel image with the widget's font and the
// height the painter reports is returned. paintEvent() uses the same function, model and font, so
// the measured and the drawn height agree. A change to the font in one place has to be made in the
// other.
int PurchaseNoteView::heightForWidth(int width) const {
  QImage probe(1, 1, QImage::Format_ARGB32);
  QPainter p(&probe);
  p.setFont(font());
  return paintPurchaseNote(&p, model_, width);
}

void PurchaseNoteView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(fixedColors::paperOutline);
  p.setBrush(fixedColors::paper);
  // The half pixel inwards centres the one-pixel outline on whole pixels and keeps it within the
  // widget's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p.setFont(font());
  paintPurchaseNote(&p, model_, width());
}

// ---- Actions ----

PurchaseDocumentActions::PurchaseDocumentActions(std::function<void()> share, std::function<void()> a4,
                                                 std::function<void()> print, QWidget* extra, QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout();
  col->addLayout(row);
  share_ = AppButton::outlined(translate("share"), this);
  share_->setObjectName(QStringLiteral("share"));
  share_->setLeadingGlyph(icons::share);
  a4_ = AppButton::outlined(QStringLiteral("A4"), this);
  a4_->setObjectName(QStringLiteral("a4"));
  a4_->setLeadingGlyph(icons::document);
  print_ = new AppButton(translate("print"), this);
  print_->setObjectName(QStringLiteral("print"));
  print_->setLeadingGlyph(icons::print);
  // Whole labels ("Partager", "Imprimer"): each button is at least as wide as its label.
  for (AppButton* b : {share_, a4_, print_}) {
    b->setMinimumHeight(40);
    fitButtonToLabel(b);
    row->addWidget(b, 1);
  }
  // A null extra adds nothing; otherwise it sits on its own line below the three buttons and the
  // layout gives it this widget as parent.
  if (extra) col->addWidget(extra);
  connect(share_, &QAbstractButton::clicked, this, [share] {
    if (share) share();
  });
  connect(a4_, &QAbstractButton::clicked, this, [a4] {
    if (a4) a4();
  });
  connect(print_, &QAbstractButton::clicked, this, [print] {
    if (print) print();
  });
}

// The three buttons are locked together, so a second share or print cannot start from here while
// one runs; the busy look goes to the print button, also when the A4 print is the one running.
void PurchaseDocumentActions::setBusy(bool busy) {
  share_->setEnabled(!busy);
  a4_->setEnabled(!busy);
  print_->setEnabled(!busy);
  print_->setBusy(busy);
}

void sharePurchaseNote(const PurchaseScreenEnv& env, QWidget& noteView, const Purchase& purchase) {
  const auto text = [](const QString& key) { return translate(key); };
  QString first = env.storeName ? env.storeName().trimmed() : QString();
  // The share text opens with the store's name; with none set, a dash takes its place so the line
  // is not blank.
  if (first.isEmpty()) first = QStringLiteral("-");
  const QString body = buildPurchaseShareText(purchase, first, text, [](qint64 v) { return formatMoney(v); });
  // A missing shareImage counts as a failed share, so the user gets the same message instead of a
  // button that does nothing.
  const Result<Unit> r = env.shareImage ? env.shareImage(noteView, purchaseShareFileName(purchase),
                                                         purchaseShareTitle(purchase, text), body)
                                        : Result<Unit>(Failure(QStringLiteral("shareFailed")));
  if (r.isFailure() && env.error) env.error(translate("shareFailed"));
}

// Returns when env.printA4 does, with its result in hand, so callers can lift their busy state
// right after the call. Success shows no message here.
void printPurchaseNoteA4(const PurchaseScreenEnv& env, const Purchase& purchase) {
  const Result<Unit> r = env.printA4 ? env.printA4(purchase) : Result<Unit>(Failure(QStringLiteral("failed")));
  if (r.isFailure() && env.error)
    env.error(failureSentence(r.error(), "printFailed", QStringLiteral("purchase print")));
}

// The answer comes through a callback. With no thermal printing given, done still runs, at once,
// so a caller waiting in its busy state is released; no message is shown then.
void printPurchaseNoteThermal(const PurchaseScreenEnv& env, const Purchase& purchase, std::function<void()> done) {
  if (!env.printThermal) {
    if (done) done();
    return;
  }
  // env and done are captured by value because the answer may come after the caller's own are
  // gone.
  env.printThermal(purchase, [env, done](std::optional<QString> failure) {
    if (failure) {
      if (env.error) env.error(*failure);
    } else if (env.info) {
      env.info(translate("invoiceSentToPrinter"));
    }
    // Runs after success and failure alike, so done means that printing ended, not that it worked.
    if (done) done();
  });
}

// ---- Preview dialog ----

PurchasePreviewDialog::PurchasePreviewDialog(PurchaseScreenEnv env, Purchase purchase, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), purchase_(std::move(purchase)) {
  setObjectName(QStringLiteral("PurchasePreviewDialog"));
  // The dialog frees itself when closed, which is why the button callbacks below hold it through a
  // QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(translate("invoicePreview"));
  auto* v = new QVBoxLayout(this);
  auto* head = new QHBoxLayout();
  head->addWidget(purchaseLabel(translate("invoicePreview"), 17, 800, {}, this), 1);
  auto* close = new RoundIconButton(icons::close, 20, 6, 100, this);
  close->setObjectName(QStringLiteral("close"));
  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  head->addWidget(close);
  v->addLayout(head);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* box = new QWidget(scroll);
  auto* bv = new QVBoxLayout(box);
  note_ = new PurchaseNoteView(env_, purchase_, box);
  bv->addWidget(note_, 0, Qt::AlignHCenter | Qt::AlignTop);
  bv->addStretch(1);
  scroll->setWidget(box);
  v->addWidget(scroll, 1);
  QPointer<PurchasePreviewDialog> self(this);
  actions_ = new PurchaseDocumentActions(
      [self] {
        if (self) sharePurchaseNote(self->env_, *self->note_, self->purchase_);
      },
      [self] {
        if (!self) return;
        self->actions_->setBusy(true);
        printPurchaseNoteA4(self->env_, self->purchase_);
        // Checked a second time because the print call in between may have let the dialog be
        // closed and freed.
        if (self) self->actions_->setBusy(false);
      },
      [self] {
        if (!self) return;
        self->actions_->setBusy(true);
        printPurchaseNoteThermal(self->env_, self->purchase_, [self] {
          // The preview closes once the thermal print has answered, with or without a failure; its
          // buttons stay locked until then.
          if (self) self->accept();
        });
      },
      nullptr, this);
  v->addWidget(actions_);
  // Leaves 48 pixels of the window free and keeps the height between 400 and 860: a window 800
  // high gives 752, one of 1000 gives 952 and so 860, one of 400 gives 352 and so 400. Without a
  // root window 760 is used.
  const int h = feedbackRoot() ? feedbackRoot()->height() - 48 : 760;
  resize(430, std::max(400, std::min(h, 860)));
}

void openPurchaseDocumentPreview(const PurchaseScreenEnv& env, const Purchase& purchase) {
  env.show(new PurchasePreviewDialog(env, purchase, feedbackRoot()));
}

// ---- Detail pane ----

PurchaseDetailPane::PurchaseDetailPane(PurchaseScreenEnv env, PurchaseSelection* selection,
                                       std::function<std::optional<Purchase>(qint64 id)> shown, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), selection_(selection), shown_(std::move(shown)) {
  setObjectName(QStringLiteral("PurchaseDetailPane"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(12, 12, 12, 12);
  // A null selection is allowed: the pane then shows its hint.
  if (selection_) connect(selection_, &SelectionSignals::changed, this, [this] { rebuild(); });
  rebuild();
}

// Makes the pane's content anew from the current selection. The selection holds an id and shown_
// looks the purchase up, so a reload shows the fresh data, and an id no longer found falls back to
// the hint.
void PurchaseDetailPane::rebuild() {
  std::optional<Purchase> shown;
  if (selection_) {
    if (const std::optional<qint64> key = selection_->currentSelection()) shown = shown_(*key);
  }
  // The hint stays as it is: each render of the list asks again, and making
  // its widgets anew restyles them.
  if (!shown && hint_ && hintShown_) return;
  clearLayout(layout_);
  hintShown_ = false;
  // These pointed into the layout just cleared. Set to null, they let a print answer that arrives
  // while the hint shows skip the buttons.
  note_ = nullptr;
  actions_ = nullptr;
  manage_ = nullptr;
  unpin_ = nullptr;
  hint_ = !shown;
  if (!shown) {
    // A box of its own in the pane's layout, without a widget of its own to style.
    auto* v = new QVBoxLayout();
    // A layout nested in another has no margins by default in Qt, so the style's usual ones are
    // read and set by hand.
    const auto margin = [this](QStyle::PixelMetric m) { return style()->pixelMetric(m, nullptr, this); };
    v->setContentsMargins(margin(QStyle::PM_LayoutLeftMargin), margin(QStyle::PM_LayoutTopMargin),
                          margin(QStyle::PM_LayoutRightMargin), margin(QStyle::PM_LayoutBottomMargin));
    auto* icon = new IconView(icons::receiptLong, 72, this);
    icon->setColor(withOpacity(purchaseMuted(), 0.5));
    v->addStretch(1);
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto* l = purchaseLabel(translate("detailPanelHint"), 14, 500, purchaseMuted(), this);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    v->addStretch(1);
    layout_->addLayout(v, 1);
    hintShown_ = true;
    return;
  }
  // The buttons' callbacks keep copies of this purchase, so they act on the one drawn here even
  // after the list has been reloaded.
  const Purchase p = *shown;
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* box = new QWidget(scroll);
  auto* bv = new QVBoxLayout(box);
  note_ = new PurchaseNoteView(env_, p, box);
  bv->addWidget(note_, 0, Qt::AlignHCenter | Qt::AlignTop);
  bv->addStretch(1);
  scroll->setWidget(box);
  layout_->addWidget(scroll, 1);
  layout_->addWidget(makeDivider(this));
  manage_ = new AppButton(translate("purchaseManagement"), this);
  manage_->setObjectName(QStringLiteral("purchaseManagement"));
  manage_->setLeadingGlyph(icons::tune);
  manage_->setMinimumHeight(40);
  PurchaseScreenEnv env = env_;
  connect(manage_, &QAbstractButton::clicked, this, [env, p] {
    if (env.push) env.push(QStringLiteral("/purchases/purchase-detail"), QVariant::fromValue(p));
  });
  layout_->addWidget(manage_);
  QWidget* extra = nullptr;
  // Unpin belongs to a purchase that was selected; one merely previewed under the pointer gets no
  // such button.
  if (selection_ && selection_->isSelected(p)) {
    unpin_ = AppButton::outlined(translate("unpin"), this);
    unpin_->setObjectName(QStringLiteral("unpin"));
    unpin_->setLeadingGlyph(icons::pin);
    fitButtonToLabel(unpin_);
    unpin_->setMinimumHeight(40);
    // Clearing makes the selection emit changed, and rebuild() then replaces this button along
    // with the rest of the pane.
    QPointer<PurchaseSelection> sel = selection_;
    connect(unpin_, &QAbstractButton::clicked, this, [sel] {
      if (sel) sel->clear();
    });
    extra = unpin_;
  }
  QPointer<PurchaseDetailPane> self(this);
  actions_ = new PurchaseDocumentActions(
      [self, p] {
        if (self && self->note_) sharePurchaseNote(self->env_, *self->note_, p);
      },
      [self, p] {
        if (!self) return;
        self->actions_->setBusy(true);
        printPurchaseNoteA4(self->env_, p);
        // The call may have led to a rebuild or to the end of the pane, so both are checked before
        // the buttons are unlocked.
        if (self && self->actions_) self->actions_->setBusy(false);
      },
      [self, p] {
        if (!self) return;
        self->actions_->setBusy(true);
        printPurchaseNoteThermal(self->env_, p, [self] {
          if (self && self->actions_) self->actions_->setBusy(false);
        });
      },
      extra, this);
  layout_->addWidget(actions_);
}

// Gives the pane for a single purchase without a list. The holder owns a selection of its own with
// the purchase already selected, so the pane starts with the note and not the hint; unpinning
// there leads to the hint.
QWidget* purchasePaneFor(const PurchaseScreenEnv& env, const Purchase& purchase, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* selection = new PurchaseSelection([](const Purchase& p) { return p.id; }, holder);
  // Selected before the pane exists, so the pane's first rebuild() in its constructor already
  // finds it.
  selection->select(purchase);
  auto* v = new QVBoxLayout(holder);
  v->setContentsMargins(0, 0, 0, 0);
  auto* pane = new PurchaseDetailPane(
      env, selection,
      [purchase](qint64 id) { return id == purchase.id ? std::optional<Purchase>(purchase) : std::nullopt; }, holder);
  v->addWidget(pane);
  return holder;
}

// ---- Purchases screen ----

PurchasesScreen::PurchasesScreen(PurchaseScreenEnv env, QWidget* parent)
    : QWidget(parent),
      env_(std::move(env)),
      selection_(new PurchaseSelection([](const Purchase& p) { return p.id; }, this)) {
  setObjectName(QStringLiteral("PurchasesScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(16, 10, 16, 6);
  // One short word: unwrapped, the page's layout does not ask every pane
  // for its height at each width.
  auto* title = purchaseLabel(translate("purchases"), 20, 800, {}, this);
  title->setWordWrap(false);
  bar->addWidget(title, 1);
  auto* add = new AppButton(translate("newPurchaseShort"), this);
  add->setObjectName(QStringLiteral("newPurchase"));
  add->setLeadingGlyph(icons::addShoppingCart);
  fitButtonToLabel(add);
  add->setMinimumHeight(40);
  connect(add, &QAbstractButton::clicked, this, [this] {
    if (env_.go) env_.go(QStringLiteral("/purchases/cart"));
  });
  bar->addWidget(add);
  outer->addLayout(bar);

  // The panes are made in the split, where they are shown (styled once).
  split_ = new SplitListDetail(this);
  auto* list = new QWidget(split_);
  auto* lv = new QVBoxLayout(list);
  lv->setContentsMargins(16, 6, 16, 0);
  lv->setSpacing(10);
  AppTextFieldOptions so;
  so.kind = AppTextFieldType::search;
  so.hint = translate("searchPurchases");
  search_ = new AppTextField(so, list);
  search_->setObjectName(QStringLiteral("purchaseSearch"));
  lv->addWidget(search_);
  totalsBox_ = new QWidget(list);
  auto* tl = new QHBoxLayout(totalsBox_);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(8);
  lv->addWidget(totalsBox_);
  PaintedRowPainter painter;
  painter.rowHeight = [](const QFont& font, int) { return purchaseRowHeight(font); };
  painter.paint = [this](QPainter& p, const PaintedRowState& st, int row) {
    // The painter's callbacks check the row themselves: shown_ is emptied before the list is told
    // to reset, and a repaint or measure for an old row must find nothing instead of reading past
    // the end.
    if (row < shown_.size()) paintPurchaseRow(p, st, shown_.at(row));
  };
  painter.texts = [this](int row, int width) {
    return row < shown_.size() ? purchaseRowTexts(shown_.at(row), width) : QStringList();
  };
  painter.key = [this](int row) { return row < shownIds_.size() ? shownIds_.at(row) : 0; };
  painter.mark = [this](int row) {
    // Marks tie a row to the pane beside the list, so they are left off when there is no split. A
    // pinned row is tested first: it stays marked as selected even when it is also the current
    // one.
    if (!isSplit() || row >= shownIds_.size()) return PaintedRowMark::none;
    const qint64 id = shownIds_.at(row);
    if (selection_->selected() && selection_->selected()->id == id) return PaintedRowMark::selected;
    const auto current = selection_->currentSelection();
    return current && *current == id ? PaintedRowMark::current : PaintedRowMark::none;
  };
  list_ = new PaintedList(std::move(painter), list);
  list_->setObjectName(QStringLiteral("purchaseRows"));
  lv->addWidget(list_, 1);
  message_ = new QWidget(list);
  message_->setObjectName(QStringLiteral("purchasesMessage"));
  auto* mv = new QVBoxLayout(message_);
  mv->setContentsMargins(0, 0, 0, 12);
  lv->addWidget(message_, 1);

  // The selected row alone: a render of the pane never copies the whole list.
  pane_ = new PurchaseDetailPane(
      env_, selection_, [this](qint64 id) { return index_.find(id, search_->text()); }, split_);
  split_->setPanes(list, pane_);
  outer->addWidget(split_, 1);

  // A new search shows its first page from the top: left scrolled down, the
  // list would at once take the next page too.
  auto restart = [this] {
    limit_ = kPageRows;
    render();
  };
  connect(search_, &AppTextField::textChanged, this, restart);
  connect(search_, &AppTextField::cleared, this, restart);
  // Rows are added a page at a time as the list scrolls down; the rows shown
  // so far stay.
  connect(list_, &PaintedList::nearEnd, this, [this] {
    // The first test stops growth while the current page is not full: with limit_ at 100 and 60
    // rows shown, a running search will still add to it. The second stops it when every hit is
    // shown and the search is over. Otherwise limit_ grows, even if the hits for the new page are
    // still to come from matchLater().
    if (shown_.size() < limit_ || (shown_.size() >= hits_.size() && matchDone())) return;
    limit_ += kPageRows;
    appendRows();
  });
  // Goes from a row on screen to its place in hits_ and from there into index_. The pointer refers
  // into index_ and holds just until the index is next replaced, so callers use it at once.
  const auto purchaseAt = [this](int row) -> const Purchase* {
    if (row < 0 || row >= shown_.size() || hits_.at(row) >= index_.rows().size()) return nullptr;
    return &index_.rows().at(hits_.at(row));
  };
  connect(list_, &PaintedList::rowActivated, this, [this, purchaseAt](int row) {
    if (const Purchase* p = purchaseAt(row)) tap(*p);
  });
  // Beside the list, the row under the pointer or the keyboard shows in the pane.
  const auto preview = [this, purchaseAt](int row) {
    if (!isSplit()) return;
    if (const Purchase* p = purchaseAt(row)) selection_->preview(*p);
  };
  connect(list_, &PaintedList::rowHovered, this, preview);
  connect(list_, &PaintedList::rowCurrent, this, preview);
  // Only the marks and the pane follow the split: the rows stay.
  connect(split_, &SplitLayoutBase::splitChanged, this, [this] {
    list_->refreshMarks();
    pane_->rebuild();
  });
  connect(selection_, &SelectionSignals::changed, list_, &PaintedList::refreshMarks);
  // A reload for data from other devices keeps the search text and limit_, so the user's place in
  // the list is not cut back to one page.
  if (env_.watchData) env_.watchData(this, [this] { load(); });
  render();
  QPointer<PurchasesScreen> self(this);
  // The first read waits for the event loop, so the constructor returns before any data is read;
  // the QPointer covers a screen closed before that turn.
  QTimer::singleShot(0, this, [self] {
    if (self) self->load();
  });
}

PurchasesScreen::~PurchasesScreen() {
  // A year's list takes longer than a frame to free: the page left goes in
  // a turn of its own, which would wait for it.
  if (index_.rows().isEmpty()) return;
  // The index is moved, not copied, into a shared holder, and the task on the pool empties it
  // there. Sharing lets the lambda be copied without copying the list.
  auto held = std::make_shared<PurchaseListIndex>(std::move(index_));
  workPool().start([held] { *held = PurchaseListIndex(); });
}

bool PurchasesScreen::isSplit() const { return split_ && split_->isSplit(); }

// Starts a read in one of three ways, by what env_ offers: everything from the read worker; the
// first page here and the rest from the worker; or the whole list here, in place. The serial taken
// at the start makes answers of earlier loads stale. Rows already held stay in index_ until new
// ones replace them.
void PurchasesScreen::load() {
  loading_ = true;
  error_.reset();
  const int serial = ++loadSerial_;
  const auto owner = env_.ownerId ? env_.ownerId() : std::nullopt;
  // Nobody signed in: the error takes the place of the rows, and since the serial has already
  // moved on, a read still under way cannot bring them back.
  if (!owner) {
    loading_ = false;
    error_ = translate("userNotAuthenticated");
    render();
    return;
  }
  PurchaseRepositoryImpl& repo = *env_.services->purchases;
  if (env_.loadAllPurchases && env_.loadFirstPage && env_.loadListTotals && repo.readsLocalTable()) {
    // The first page, then the whole list (the search and the rows further
    // down need it) and the totals, all from the read worker; the rows shown
    // until then stay. The indexes are the writing connection's to make.
    repo.local().ensureIndexes();
    QPointer<PurchasesScreen> self(this);
    env_.loadFirstPage(this, *owner, kPageRows, [self, serial, owner = *owner](Result<PurchaseFirstPage> page) {
      // A newer load() has its own serial and its own answer, so this one is dropped without
      // touching loading_.
      if (!self || serial != self->loadSerial_) return;
      self->loading_ = false;
      if (page.isFailure()) {
        self->error_ = failureSentence(page.error(), "failedToLoadData", QStringLiteral("purchases"));
        self->render();
        self->pane_->rebuild();
        return;
      }
      // Taken when the page arrives, not when it was asked for: the tiles keep the last known
      // figures until the new sum comes.
      const PurchaseListTotals totals = self->index_.totals();
      self->showFirstPage(serial, owner, std::move(page.data().index), std::move(page.data().rows), totals);
    });
    return;
  }
  // Reached when the worker's first page or its totals are not given; the page is then read here
  // with getListPage().
  if (env_.loadAllPurchases && repo.readsLocalTable()) {
    // The first page and the totals at once; the whole list (the search and
    // the rows further down need it) follows from the read worker.
    auto page = repo.local().getListPage(*owner, kPageRows, 0);
    // With the read worker the totals follow from it, the tiles meanwhile
    // showing the last ones: the sum reads the whole history.
    const bool totalsLater = bool(env_.loadListTotals);
    const auto totals = totalsLater ? Result<PurchaseListTotals>(Success(index_.totals()))
                                    : repo.local().getListTotals(*owner, QDate::currentDate());
    loading_ = false;
    if (page.isFailure() || totals.isFailure()) {
      error_ = failureSentence(page.isFailure() ? page.error() : totals.error(), "failedToLoadData",
                               QStringLiteral("purchases"));
      render();
      pane_->rebuild();
      return;
    }
    QList<Purchase> first;
    first.reserve(page.data().size());
    for (PurchaseModel& m : page.data()) first << Purchase::fromModel(std::move(m));
    PurchaseListIndex index;
    // Empty totals go in here because showFirstPage() sets the real or the last known ones right
    // after.
    index.reset(std::move(first), PurchaseListTotals{});
    // No prepared rows are passed, so appendRows() makes each row's texts as it is added.
    showFirstPage(serial, *owner, std::move(index), {}, totals.data());
    return;
  }
  auto rows = repo.getPurchasesByUser(*owner);
  // A load started while this one was reading has taken over, and its result stands.
  if (serial != loadSerial_) return;
  loading_ = false;
  if (rows.isFailure()) {
    error_ = failureSentence(rows.error(), "failedToLoadData", QStringLiteral("purchases"));
  } else {
    // Prepared rows are matched to the index by position, so they must go whenever the index is
    // replaced by one they were not made for.
    preparedRows_.clear();
    index_.reset(purchasesWithoutPayments(std::move(rows.data())), QDate::currentDate());
    whole_ = true;
  }
  render();
  pane_->rebuild();
}

// Puts the first page on screen, then asks for what is still to come: the totals, if the worker
// sums them, and the whole list, unless the page already holds it.
void PurchasesScreen::showFirstPage(int serial, const QString& ownerId, PurchaseListIndex first,
                                    QList<PurchaseRowData> rows, const PurchaseListTotals& totals) {
  const bool totalsLater = bool(env_.loadListTotals);
  // A page that is not full must be the whole list. One that is exactly full may have more behind
  // it, so whole_ stays false and the rest is read.
  whole_ = first.rows().size() < kPageRows;
  // The old list is moved aside before index_ is replaced, then handed to loadAllPurchases, which
  // lets go of it off the UI thread.
  PurchaseListIndex previous = std::move(index_);
  index_ = std::move(first);
  // Set before render(), which draws the tiles from the index.
  index_.setTotals(totals);
  preparedRows_ = std::move(rows);
  render();
  QPointer<PurchasesScreen> self(this);
  if (totalsLater)
    env_.loadListTotals(this, ownerId, QDate::currentDate(), [self, serial](Result<PurchaseListTotals> summed) {
      if (!self || serial != self->loadSerial_) return;
      if (summed.isFailure()) {
        // A failed sum is logged and the tiles keep their last figures; the rows are not affected.
        logError(QStringLiteral("purchases totals: ") + summed.error().toString());
        return;
      }
      self->index_.setTotals(summed.data());
      self->renderTotals();
    });
  if (whole_) return;
  env_.loadAllPurchases(this, ownerId, std::move(previous), [self, serial](Result<PurchaseListIndex> whole) {
    if (!self || serial != self->loadSerial_) return;
    if (whole.isFailure()) {
      // render() then shows the error in place of the first page's rows, with a button to load
      // again.
      self->error_ = failureSentence(whole.error(), "failedToLoadData", QStringLiteral("purchases"));
    } else {
      // The totals are the list's, whichever answer came first.
      const PurchaseListTotals summed = self->index_.totals();
      self->preparedRows_.clear();
      self->index_ = std::move(whole.data());
      self->index_.setTotals(summed);
      self->whole_ = true;
      // The first page already shows these rows: they stay as they are.
      if (self->keepShownRows()) return;
    }
    self->render();
  });
}

// Filters the whole index afresh instead of using hits_, which may still be filling slice by
// slice.
QList<Purchase> PurchasesScreen::filteredPurchases() const { return index_.filter(search_->text()); }

PurchaseListTotals PurchasesScreen::totals() const { return index_.totals(); }

QStringList PurchasesScreen::totalTiles() const { return tiles_; }

// Beside the pane a tap pins the purchase, or unpins it if it was pinned; without the pane it
// opens the detail page.
void PurchasesScreen::tap(const Purchase& purchase) {
  if (isSplit()) {
    selection_->toggle(purchase);
    return;
  }
  if (env_.push) env_.push(QStringLiteral("/purchases/purchase-detail"), QVariant::fromValue(purchase));
}

// Cards are made when first needed and reused later with new values, so a refresh of the figures
// does not rebuild them.
void PurchasesScreen::renderTotals() {
  struct Tile {
    const char* key;
    char16_t glyph;
  };
  static constexpr Tile kTiles[] = {{"totalPurchases", icons::shoppingCart},
                                    {"purchaseOperations", icons::receiptLong},
                                    {"todayPurchases", icons::event},
                                    {"supplierReturns", icons::assignmentReturn}};
  const PurchaseListTotals tt = totals();
  const QString values[] = {formatMoney(tt.netTotal), QString::number(tt.operationCount),
                            formatMoney(tt.todayNetTotal), formatMoney(tt.returnsTotal)};
  // The returns tile comes last and shows when there are returns. If returnsTotal goes from 500 to
  // 0, the fourth card already exists and is hidden; if it was 0 from the start, the loop ends at
  // i = 3 and the card is never made.
  const int count = tt.returnsTotal > 0 ? 4 : 3;
  tiles_.clear();
  for (int i = 0; i < 4; ++i) {
    if (i >= cards_.size()) {
      if (i >= count) break;
      auto* c = new PurchaseFigureCard(translate(kTiles[i].key), values[i], kTiles[i].glyph, totalsBox_);
      totalsBox_->layout()->addWidget(c);
      // Shown now, not from the event loop, so the frame that has its figure has the card.
      c->setVisible(true);
      cards_ << c;
    } else {
      cards_.at(i)->setValue(values[i]);
      cards_.at(i)->setVisible(i < count);
    }
    // tiles_ records the visible tiles as key=value texts in screen order, the form totalTiles()
    // hands out.
    if (i < count) tiles_ << QString::fromLatin1(kTiles[i].key) + QLatin1Char('=') + values[i];
  }
}

// Draws everything from the data held, without reading anew. The first slice of the search runs at
// once, so a short list is complete in this call; a longer one goes on from the event loop.
void PurchasesScreen::render() {
  renderTotals();
  startMatch();
  showMatches();
  if (!matchDone()) matchLater();
}

void PurchasesScreen::startMatch() {
  // A new serial makes the turn that matchLater() may have queued for the former search return
  // without doing anything; otherwise its hits would mix with the new ones.
  ++matchSerial_;
  hits_.clear();
  matchedTo_ = 0;
  matchQuery_ = PurchaseListIndex::searchQuery(search_->text());
  matchSlice();
}

// Searches on from matchedTo_, with sliceChars_ as the measure of one slice, adds to hits_ and
// keeps the place to go on from. Hits come in index order, so positions already shown keep their
// rows.
void PurchasesScreen::matchSlice() { matchedTo_ = index_.matchSome(matchQuery_, matchedTo_, sliceChars_, hits_); }

void PurchasesScreen::matchLater() {
  // One slice per turn of the event loop, so typing and painting get their turn in between. The
  // serial is captured at queueing time and compared when the turn comes.
  QTimer::singleShot(0, this, [this, serial = matchSerial_] {
    if (serial != matchSerial_) return;
    matchSlice();
    // Once rows are listed, new hits are just appended. While a message shows, the first hit or
    // the end of the search calls for showMatches(), which swaps the message for the rows or
    // settles on a final one.
    if (listed_)
      appendRows();
    else if (!hits_.isEmpty() || matchDone())
      showMatches();
    if (!matchDone()) matchLater();
  });
}

// Chooses between the rows and a message, then starts the rows over from the top. shows is the
// choice in one string: empty means rows, otherwise it names the message.
void PurchasesScreen::showMatches() {
  const bool searching = !search_->text().trimmed().isEmpty();
  // What shows in place of rows; the same sentence again keeps its widgets
  // (made anew they are styled again).
  QString shows;
  // No hits is not yet "no results" while part of the list is unread or unsearched. A search over
  // the first page alone that finds nothing has whole_ false and shows as loading until the rest
  // has come. An error ends that wait, since the rest may never come.
  if ((loading_ && index_.rows().isEmpty()) || (hits_.isEmpty() && searching && (!whole_ || !matchDone()) && !error_))
    // Nothing to show yet, or a search over the first page only while the
    // rest comes, or over rows not searched yet.
    shows = QStringLiteral("loading");
  else if (error_)
    shows = QStringLiteral("error:") + *error_;
  else if (hits_.isEmpty() && searching && !index_.rows().isEmpty())
    shows = QStringLiteral("noResults");
  else if (hits_.isEmpty())
    shows = QStringLiteral("empty");
  empty_ = shows == QLatin1String("empty");
  noResults_ = shows == QLatin1String("noResults");
  listed_ = shows.isEmpty();
  // The error's text is part of the string, so a different error makes the widgets anew while the
  // same one keeps them.
  if (shows != messageShows_) {
    messageShows_ = shows;
    clearLayout(message_->layout());
    auto* mv = static_cast<QVBoxLayout*>(message_->layout());
    const auto sentence = [this, mv](const QString& text, int size, int weight, const QColor& color) {
      auto* l = purchaseLabel(text, size, weight, color, message_);
      l->setObjectName(QStringLiteral("purchasesMessageText"));
      l->setAlignment(Qt::AlignCenter);
      l->setWordWrap(true);
      mv->addWidget(l);
    };
    const auto icon = [this, mv](char16_t glyph, int size, const QColor& color) {
      auto* i = new IconView(glyph, size, message_);
      i->setColor(color);
      mv->addWidget(i, 0, Qt::AlignHCenter);
    };
    if (shows == QLatin1String("loading")) {
      sentence(QStringLiteral("…"), 16, 600, purchaseMuted());
    } else if (error_) {
      mv->addSpacing(40);
      icon(icons::errorOutline, 48, purchaseErrorColor());
      sentence(*error_, 14, 500, {});
      auto* retry = new AppButton(translate("retry"), message_);
      retry->setObjectName(QStringLiteral("retry"));
      retry->setLeadingGlyph(icons::refresh);
      connect(retry, &QAbstractButton::clicked, this, [this] { load(); });
      mv->addWidget(retry, 0, Qt::AlignHCenter);
    } else if (noResults_) {
      mv->addSpacing(40);
      icon(icons::searchOff, 64, withOpacity(purchaseMuted(), 0.6));
      sentence(translate("noSearchResults"), 16, 700, {});
    } else if (empty_) {
      mv->addSpacing(40);
      icon(icons::shoppingBag, 64, withOpacity(purchaseMuted(), 0.6));
      sentence(translate("noPurchases"), 16, 700, {});
      sentence(translate("addPurchaseNow"), 13, 500, purchaseMuted());
    }
    mv->addStretch(1);
  }
  // The list and the message share one place in the layout, so exactly one of them is visible.
  message_->setVisible(!listed_);
  list_->setVisible(listed_);
  shown_.clear();
  shownIds_.clear();
  // Called after shown_ and shownIds_ are emptied and before rows are appended, so the list's row
  // count and these two start again from zero together.
  list_->resetRows(0);
  if (listed_) appendRows();
  pane_->rebuild();
}

// Called when the whole list replaces the first page: tells whether the rows on screen still fit
// it, so they need not be reset and the scroll position is kept. On false the caller renders,
// which starts the search over.
bool PurchasesScreen::keepShownRows() {
  if (!listed_ || error_) return false;
  // The first slice decides; when it finds fewer matches than rows shown the
  // list is shown again (its search then goes on from the event loop).
  startMatch();
  if (hits_.size() < shown_.size()) return false;
  // Ids are compared place by place. With 9, 8, 7 on screen and 9, 8, 7, 6 in the full list the
  // rows stay and 6 may follow; with 10, 9, 8 the first place already differs and the list is
  // shown anew.
  for (int i = 0; i < shown_.size(); ++i)
    if (index_.rows().at(hits_.at(i)).id != shownIds_.at(i)) return false;
  // A search typed over the first page alone may have shown less than a page.
  appendRows();
  pane_->rebuild();
  if (!matchDone()) matchLater();
  return true;
}

QStringList PurchasesScreen::messageTexts() const {
  QStringList out;
  if (listed_) return out;
  for (auto* l : message_->findChildren<QLabel*>(QStringLiteral("purchasesMessageText"))) out << l->text();
  return out;
}

// Brings shown_ up to the smaller of limit_ and the hits found so far: with limit_ 100, 250 hits
// and 40 rows shown, places 40 to 99 are added. With nothing to add it changes nothing, so it can
// be called after any slice. While a message shows it does nothing.
void PurchasesScreen::appendRows() {
  if (!listed_) return;
  const int from = int(shown_.size());
  const int to = std::min<int>(limit_, hits_.size());
  for (int i = from; i < to; ++i) {
    if (hits_.at(i) >= index_.rows().size()) break;
    const Purchase& p = index_.rows().at(hits_.at(i));
    // preparedRows_ follows the index, not the screen, so it is read at the hit's position: under
    // a search, row 0 may be hit 12 and take prepared row 12. Positions beyond the prepared ones
    // have their texts made here.
    shown_ << (hits_.at(i) < preparedRows_.size() ? preparedRows_.at(hits_.at(i)) : purchaseRowDataOf(p));
    shownIds_ << p.id;
  }
  // The list is told after shown_ and shownIds_ have grown, so its callbacks find the data for the
  // rows it now counts.
  list_->appendRows(int(shown_.size()) - from);
}

}  // namespace pos
