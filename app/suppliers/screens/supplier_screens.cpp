#include "suppliers/screens/supplier_screens.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "data/row_keys.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/split_layouts.h"
#include "shell/widgets/theme_access.h"
#include "suppliers/purchase_cart.h"
#include "suppliers/purchase_numbers.h"
#include "suppliers/screens/purchase_screen_parts.h"
#include "suppliers/supplier_balance.h"
#include "suppliers/supplier_names.h"
#include "suppliers/suppliers_notifier.h"
#include "suppliers/wiring/suppliers_wiring.h"

namespace pos {

namespace {

std::optional<QString> nonEmptyTrimmed(const QString& text) {
  const QString s = text.trimmed();
  if (s.isEmpty()) return std::nullopt;
  return s;
}

// A bordered rounded card.
QFrame* supplierCard(QWidget* parent, const QColor& border = {}) {
  return outlinedCard(QStringLiteral("supplierCard"), border, parent);
}

QWidget* truckAvatar(QWidget* parent, int size = 40) {
  auto* box = new RoundedBox(withOpacity(purchasePrimary(), 0.12), size / 2.0, QColor(), parent);
  box->setFixedSize(size, size);
  auto* l = new QHBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  auto* icon = new IconView(icons::localShipping, size / 2, box);
  icon->setColor(purchasePrimary());
  l->addWidget(icon, 0, Qt::AlignCenter);
  return box;
}

// Icon over a label; muted and inert without an action.
QWidget* actionTile(char16_t glyph, const QString& label, const QColor& color, std::function<void()> action,
                    QWidget* parent) {
  auto* tile = new TapFrame(action, parent);
  tile->setEnabled(bool(action));
  auto* v = new QVBoxLayout(tile);
  v->setContentsMargins(4, 8, 4, 8);
  v->setSpacing(4);
  const QColor c = action ? color : withOpacity(purchaseMuted(), 0.5);
  auto* icon = new IconView(glyph, 22, tile);
  icon->setColor(c);
  v->addWidget(icon, 0, Qt::AlignHCenter);
  auto* l = purchaseLabel(label, 12, 600, c, tile);
  l->setAlignment(Qt::AlignCenter);
  v->addWidget(l);
  return tile;
}

AppButton* dangerButton(const QString& label, QWidget* parent) {
  auto* b = new AppButton(label, parent);
  b->setBackground(purchaseErrorColor());
  b->setBorderColor(purchaseErrorColor());
  b->setTextColor(activeTheme().scheme.onError);
  return b;
}

// The delete confirmation of a supplier; answer(true) deletes.
void confirmDeleteSupplier(const PurchaseScreenEnv& env, const Supplier& supplier, qint64 balance,
                           std::function<void(bool)> answer) {
  auto* d = new QDialog(feedbackRoot());
  d->setObjectName(QStringLiteral("confirmDeleteSupplier"));
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->setWindowTitle(translate("confirm"));
  auto* v = new QVBoxLayout(d);
  v->addWidget(purchaseLabel(translate("confirm"), 18, 800, {}, d));
  v->addWidget(
      purchaseLabel(supplier.name + QStringLiteral("\n\n") + translate("confirmDeleteSupplier"), 14, 400, {}, d));
  if (balance != 0)
    v->addWidget(
        purchaseLabel(translate("supplierHasBalanceWarning") + QLatin1Char('\n') + supplierBalanceText(balance), 14,
                      700, purchaseErrorColor(), d));
  auto* row = new QHBoxLayout();
  auto* cancel = AppButton::outlined(translate("cancel"), d);
  auto* del = dangerButton(translate("delete"), d);
  del->setObjectName(QStringLiteral("confirmDelete"));
  row->addWidget(cancel, 1);
  row->addWidget(del, 1);
  v->addLayout(row);
  auto decided = std::make_shared<bool>(false);
  QObject::connect(cancel, &QAbstractButton::clicked, d, &QDialog::reject);
  QObject::connect(del, &QAbstractButton::clicked, d, [d, decided, answer] {
    *decided = true;
    d->accept();
    answer(true);
  });
  QObject::connect(d, &QDialog::rejected, d, [decided, answer] {
    if (!*decided) answer(false);
  });
  env.show(d);
}

}  // namespace

void PurchaseScreenEnv::show(QDialog* dialog) const {
  if (openDialog)
    openDialog(dialog);
  else
    dialog->open();
}

// ---- helpers ----

qint64 proposedPaymentAmount(qint64 balance, bool receive) {
  if (receive) return balance < 0 ? -balance : 0;
  return balance > 0 ? balance : 0;
}

QString supplierMovementDateText(const std::optional<QString>& createdAt, const QDateTime& now) {
  const QString text = createdAt.value_or(QString());
  QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!dt.isValid()) dt = QDateTime::fromString(text, Qt::ISODate);
  if (!dt.isValid()) return {};
  const QString time = formatDatePattern(QStringLiteral("HH:mm"), dt);
  if (dt.date() == now.date()) return translate("today") + QLatin1Char(' ') + time;
  const QString day = formatDatePattern(
      dt.date().year() == now.date().year() ? QStringLiteral("d MMMM") : QStringLiteral("d MMMM y"), dt);
  return day + QLatin1Char(' ') + translate("at") + QLatin1Char(' ') + time;
}

std::optional<QUrl> supplierPhoneUrl(const std::optional<QString>& phone) {
  const QString p = trimmedOr(phone);
  if (p.isEmpty()) return std::nullopt;
  QUrl url;
  url.setScheme(QStringLiteral("tel"));
  url.setPath(p);
  return url;
}

// ---- SupplierEditorDialog ----

SupplierEditorDialog::SupplierEditorDialog(PurchaseScreenEnv env, QString createdById, std::optional<Supplier> supplier,
                                           std::optional<QString> initialName, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), createdById_(std::move(createdById)), supplier_(std::move(supplier)) {
  setObjectName(QStringLiteral("SupplierEditorDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumWidth(560);
  const QString title =
      supplier_ ? translate("editSupplier") + colonAfterLabel() + supplier_->name : translate("addSupplier");
  setWindowTitle(title);
  auto* outer = new QVBoxLayout(this);
  auto* titleLabel = purchaseLabel(title, 18, 800, {}, this);
  titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 2 + 4);
  outer->addWidget(titleLabel);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* v = new QVBoxLayout(content);
  v->setSpacing(12);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);

  const Supplier s = supplier_.value_or(Supplier{});
  auto make = [&](const QString& key, const QString& label, const std::optional<QString>& value, int lines = 1) {
    AppTextFieldOptions o;
    o.label = label;
    o.text = value.value_or(QString());
    o.maxLines = lines;
    o.minLines = lines;
    auto* f = new AppTextField(o, content);
    f->setObjectName(QStringLiteral("field-") + key);
    fields_.insert(key, f);
    if (lines == 1) connect(f, &AppTextField::submitted, this, [this] { save(); });
    return f;
  };
  const bool wide = true;  // the dialog is 560 wide at least: pairs stand side by side from 600
  std::optional<QString> startName = supplier_ ? std::optional<QString>(s.name) : initialName;
  auto* name = make(QStringLiteral("name"), translate("name") + QStringLiteral(" *"), startName);
  v->addWidget(name);
  error_ = purchaseLabel({}, 12, 600, purchaseErrorColor(), content);
  error_->setObjectName(QStringLiteral("nameError"));
  error_->hide();
  v->addWidget(error_);
  auto pair = [&](QWidget* a, QWidget* b, QVBoxLayout* into) {
    if (wide && width() >= 600) {
      auto* row = new QHBoxLayout();
      row->setSpacing(12);
      row->addWidget(a, 1);
      row->addWidget(b, 1);
      into->addLayout(row);
    } else {
      into->addWidget(a);
      into->addWidget(b);
    }
  };
  pair(make(QStringLiteral("phone"), translate("phone"), s.phone),
       make(QStringLiteral("email"), translate("email"), s.email), v);
  v->addWidget(make(QStringLiteral("address"), translate("address"), s.address));

  auto* legal = supplierCard(content);
  auto* lv = new QVBoxLayout(legal);
  auto* header = new TapFrame([this] { setLegalExpanded(!legalExpanded_); }, legal);
  header->setObjectName(QStringLiteral("legalHeader"));
  auto* hh = new QHBoxLayout(header);
  hh->setContentsMargins(0, 0, 0, 0);
  hh->addWidget(new IconView(icons::badge, 20, header));
  hh->addWidget(purchaseLabel(translate("supplierLegalOptional"), 14, 700, {}, header), 1);
  hh->addWidget(new IconView(icons::expandMore, 20, header));
  lv->addWidget(header);
  legalBody_ = new QWidget(legal);
  auto* lb = new QVBoxLayout(legalBody_);
  lb->setContentsMargins(0, 0, 0, 0);
  pair(make(QStringLiteral("rc"), translate("storeRc"), s.rc),
       make(QStringLiteral("nif"), translate("storeNif"), s.nif), lb);
  pair(make(QStringLiteral("nis"), translate("storeNis"), s.nis),
       make(QStringLiteral("ai"), translate("storeAi"), s.ai), lb);
  lv->addWidget(legalBody_);
  v->addWidget(legal);
  v->addWidget(make(QStringLiteral("notes"), translate("notes"), s.notes, 2));
  v->addStretch(1);
  const bool anyLegal = !trimmedOr(s.rc).isEmpty() || !trimmedOr(s.nif).isEmpty() || !trimmedOr(s.nis).isEmpty() ||
                        !trimmedOr(s.ai).isEmpty();
  setLegalExpanded(anyLegal);

  auto* actions = new QHBoxLayout();
  cancel_ = AppButton::outlined(translate("cancel"), this);
  save_ = new AppButton(translate("save"), this);
  save_->setObjectName(QStringLiteral("save"));
  actions->addStretch(1);
  actions->addWidget(cancel_);
  actions->addWidget(save_);
  outer->addLayout(actions);
  connect(cancel_, &QAbstractButton::clicked, this, [this] { reject(); });
  connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
  if (name->lineEdit()) name->lineEdit()->setFocus();
  resize(600, 620);
}

AppTextField* SupplierEditorDialog::field(const QString& key) const { return fields_.value(key); }

void SupplierEditorDialog::setLegalExpanded(bool on) {
  legalExpanded_ = on;
  legalBody_->setVisible(on);
}

void SupplierEditorDialog::reject() {
  if (saving_) return;
  QDialog::reject();
}

void SupplierEditorDialog::save() {
  if (saving_) return;
  const QString name = fields_.value(QStringLiteral("name"))->text().trimmed();
  if (name.isEmpty()) {
    error_->setText(translate("supplierNameRequired"));
    error_->show();
    fields_.value(QStringLiteral("name"))->setErrorState(true);
    return;
  }
  saving_ = true;
  error_->hide();
  for (AppTextField* f : std::as_const(fields_)) f->setEnabled(false);
  cancel_->setEnabled(false);
  save_->setBusy(true);
  Supplier s = supplier_.value_or(Supplier{});
  if (!supplier_) s.createdById = createdById_;
  s.name = name;
  auto text = [this](const char* key) { return nonEmptyTrimmed(fields_.value(QString::fromLatin1(key))->text()); };
  s.phone = text("phone");
  s.email = text("email");
  s.address = text("address");
  s.rc = text("rc");
  s.nif = text("nif");
  s.nis = text("nis");
  s.ai = text("ai");
  s.notes = text("notes");
  s.updatedAt = syncedNowText();
  SuppliersNotifier& list = *env_.services->supplierList;
  QPointer<SupplierEditorDialog> self(this);
  const bool ok = supplier_ ? list.updateSupplier(s) : list.createSupplier(s);
  if (!self) return;
  saving_ = false;
  save_->setBusy(false);
  if (ok) {
    savedName_ = name;
    accept();
    return;
  }
  for (AppTextField* f : std::as_const(fields_)) f->setEnabled(true);
  cancel_->setEnabled(true);
  const auto& err = list.state().error;
  error_->setText(err ? translateKeyOrText(*err) : translate("failed"));
  error_->show();
}

// ---- SupplierPaymentDialog ----

SupplierPaymentDialog::SupplierPaymentDialog(PurchaseScreenEnv env, const QString& supplierName, bool receive,
                                             qint64 proposed, std::optional<Purchase> row, QWidget* parent)
    : QDialog(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("SupplierPaymentDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  const QString title = translate(receive ? "receiveFromSupplier" : "payToSupplier");
  setWindowTitle(title);
  setMinimumWidth(380);
  auto* v = new QVBoxLayout(this);
  v->setSpacing(12);
  v->addWidget(purchaseLabel(title, 18, 800, {}, this));
  v->addWidget(purchaseLabel(supplierName, 15, 700, {}, this));
  AppTextFieldOptions ao;
  ao.label = translate("amount");
  ao.digitsOnly = true;
  ao.text = proposed >= 1 ? QString::number(proposed) : QString();
  ao.textDirection = Qt::LeftToRight;
  amount_ = new AppTextField(ao, this);
  amount_->setObjectName(QStringLiteral("amount"));
  v->addWidget(amount_);
  amountError_ = purchaseLabel(translate("invalidAmount"), 12, 600, purchaseErrorColor(), this);
  amountError_->setObjectName(QStringLiteral("amountError"));
  v->addWidget(amountError_);
  const QString method =
      row && row->paymentMethod == QLatin1String("bank") ? QStringLiteral("bank") : QStringLiteral("cash");
  method_ = new SegmentChoice({QStringLiteral("cash"), QStringLiteral("bank")}, {translate("cash"), translate("bank")},
                              method, this);
  v->addWidget(method_);
  AppTextFieldOptions no;
  no.label = translate("notesOptional");
  no.text = row ? trimmedOr(row->notes) : QString();
  note_ = new AppTextField(no, this);
  note_->setObjectName(QStringLiteral("note"));
  v->addWidget(note_);
  auto* actions = new QHBoxLayout();
  if (row) {
    delete_ = AppButton::outlined(translate("delete"), this);
    delete_->setObjectName(QStringLiteral("delete"));
    delete_->setTextColor(purchaseErrorColor());
    delete_->setBorderColor(Qt::transparent);
    actions->addWidget(delete_);
    connect(delete_, &QAbstractButton::clicked, this, [this] {
      QPointer<SupplierPaymentDialog> self(this);
      auto* d = new QDialog(this);
      d->setObjectName(QStringLiteral("confirmDeletePayment"));
      d->setAttribute(Qt::WA_DeleteOnClose);
      auto* dv = new QVBoxLayout(d);
      dv->addWidget(purchaseLabel(translate("confirm"), 18, 800, {}, d));
      dv->addWidget(purchaseLabel(translate("deleteSupplierPaymentConfirm"), 14, 400, {}, d));
      auto* r = new QHBoxLayout();
      auto* c = AppButton::outlined(translate("cancel"), d);
      auto* ok = dangerButton(translate("delete"), d);
      ok->setObjectName(QStringLiteral("confirmDelete"));
      r->addWidget(c, 1);
      r->addWidget(ok, 1);
      dv->addLayout(r);
      connect(c, &QAbstractButton::clicked, d, &QDialog::reject);
      connect(ok, &QAbstractButton::clicked, d, [d, self] {
        d->accept();
        if (self) self->closeDeleted();
      });
      env_.show(d);
    });
  }
  save_ = finishAmountDialog(
      this, v, actions, amount_, [this] { submit(); }, [this] { follow(); });
  follow();
}

std::optional<qint64> SupplierPaymentDialog::validAmount() const {
  bool ok = false;
  const qint64 v = amount_->text().trimmed().toLongLong(&ok);
  if (!ok || v < 1) return std::nullopt;
  return v;
}

void SupplierPaymentDialog::follow() {
  const bool empty = amount_->text().trimmed().isEmpty();
  const bool valid = validAmount().has_value();
  amountError_->setVisible(!empty && !valid);
  amount_->setErrorState(!empty && !valid);
  save_->setEnabled(valid);
}

void SupplierPaymentDialog::submit() {
  const auto amount = validAmount();
  if (!amount) {
    follow();
    return;
  }
  result_ = SupplierPaymentResult{*amount, false, method_->value(), note_->text()};
  accept();
}

void SupplierPaymentDialog::closeDeleted() {
  result_ = SupplierPaymentResult{0, true, method_->value(), QString()};
  accept();
}

// ---- SupplierAccountView ----

SupplierAccountView::SupplierAccountView(PurchaseScreenEnv env, Supplier supplier,
                                         std::function<void(const Supplier&)> edit,
                                         std::function<void(const Supplier&, qint64)> remove, QWidget* parent)
    : QWidget(parent),
      env_(std::move(env)),
      supplier_(std::move(supplier)),
      edit_(std::move(edit)),
      remove_(std::move(remove)) {
  setObjectName(QStringLiteral("SupplierAccountView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget(this);
  outer->addWidget(body_);
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  connect(env_.services->supplierList.get(), &SuppliersNotifier::changed, this, [this] { follow(); });
  readRows();  // in place without a read worker: made once, with its rows
  if (!built_) rebuild();
}

void SupplierAccountView::follow() {
  for (const Supplier& x : env_.services->supplierList->state().suppliers)
    if (x.id == supplier_.id) supplier_ = x;
  readRows();
}

void SupplierAccountView::readRows() {
  QPointer<SupplierAccountView> self(this);
  env_.services->supplierList->readMovements(this, supplier_.name, kRecentRows, [self](Result<QList<Purchase>> rows) {
    if (self) self->applyRows(rows);
  });
}

void SupplierAccountView::applyRows(const Result<QList<Purchase>>& rows) {
  const bool first = !rowsRead_;
  rowsRead_ = true;
  const bool rowsChanged = rows.isSuccess() && rows.data() != rows_;
  if (rows.isSuccess()) rows_ = rows.data();  // a failed read keeps the rows shown
  const bool sameFrame = built_ && builtSupplier_ == supplier_ &&
                         builtLedger_ == env_.services->supplierList->state().ledgerOf(supplier_.name);
  if (!sameFrame)
    rebuild();
  else if (first || rowsChanged)
    showRows();
}

void SupplierAccountView::showRows() {
  if (!moves_) {
    rebuild();
    return;
  }
  movementTiles_.clear();
  heading_ = nullptr;
  QWidget* fresh = movementList();
  if (movesScroll_) {
    fresh->setMaximumWidth(760);
    movesScroll_->setWidget(fresh);  // the old list goes with it
  } else {
    delete movesColumn_->replaceWidget(moves_, fresh);
    moves_->hide();
    moves_->deleteLater();
  }
  moves_ = fresh;
}

void SupplierAccountView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (built_ && (width() >= 900) != wide_) rebuild();
}

QString SupplierAccountView::movementsHeading() const { return heading_ ? heading_->text() : QString(); }
int SupplierAccountView::movementTileCount() const { return movementTiles_.size(); }
QWidget* SupplierAccountView::actionTile(const QString& key) const { return tiles_.value(key); }

void SupplierAccountView::rebuild() {
  built_ = true;
  wide_ = width() >= 900;
  const SuppliersState& s = env_.services->supplierList->state();
  for (const Supplier& x : s.suppliers)
    if (x.id == supplier_.id) supplier_ = x;
  // The sums come with the list's grouped read; the rows shown are read
  // apart (readRows), on the read worker when there is one.
  const SupplierLedger ledger = s.ledgerOf(supplier_.name);
  builtSupplier_ = supplier_;
  builtLedger_ = ledger;
  balance_ = ledger.balance;
  movementCount_ = ledger.movementCount;
  const qint64 count = ledger.purchaseCount, total = ledger.purchasesTotal;
  clearLayout(body_->layout());
  tiles_.clear();
  movementTiles_.clear();
  heading_ = nullptr;

  QWidget* header = headerCard();
  QWidget* summary = balanceCard(count, total);
  QWidget* payRow = paymentButtons();
  QWidget* moves = movementList();
  moves_ = moves;

  auto scrollOf = [](QWidget* content) {
    auto* sa = new QScrollArea();
    sa->setWidgetResizable(true);
    sa->setFrameShape(QFrame::NoFrame);
    sa->setWidget(content);
    return sa;
  };
  auto* layout = static_cast<QVBoxLayout*>(body_->layout());
  if (wide_) {
    auto* row = new QHBoxLayout();
    auto* left = new QWidget();
    auto* lv = new QVBoxLayout(left);
    lv->addWidget(header);
    lv->addWidget(summary);
    lv->addWidget(payRow);
    lv->addStretch(1);
    auto* leftScroll = scrollOf(left);
    leftScroll->setFixedWidth(400);
    row->addWidget(leftScroll);
    row->addWidget(makeDivider(nullptr, Qt::Vertical));
    moves->setMaximumWidth(760);
    movesScroll_ = scrollOf(moves);
    movesColumn_ = nullptr;
    row->addWidget(movesScroll_, 1, Qt::AlignTop | Qt::AlignLeading);
    layout->addLayout(row, 1);
  } else {
    auto* col = new QWidget();
    auto* cv = new QVBoxLayout(col);
    cv->addWidget(header);
    cv->addWidget(summary);
    cv->addWidget(moves);
    movesScroll_ = nullptr;
    movesColumn_ = cv;
    layout->addWidget(scrollOf(col), 1);
    layout->addWidget(payRow);
  }
}

QWidget* SupplierAccountView::headerCard() {
  auto* header = supplierCard(nullptr);
  auto* hv = new QVBoxLayout(header);
  auto* top = new QHBoxLayout();
  top->addWidget(truckAvatar(header, 48));
  auto* names = new QVBoxLayout();
  auto* name = purchaseLabel(supplier_.name, 18, 800, {}, header);
  name->setObjectName(QStringLiteral("supplierName"));
  names->addWidget(name);
  if (!trimmedOr(supplier_.phone).isEmpty()) {
    auto* phone = purchaseLabel(trimmedOr(supplier_.phone), 14, 500, purchaseMuted(), header);
    phone->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(phone);
  }
  top->addLayout(names, 1);
  hv->addLayout(top);
  QStringList legal;
  if (!trimmedOr(supplier_.nif).isEmpty()) legal << QStringLiteral("NIF ") + trimmedOr(supplier_.nif);
  if (!trimmedOr(supplier_.nis).isEmpty()) legal << QStringLiteral("NIS ") + trimmedOr(supplier_.nis);
  if (!trimmedOr(supplier_.rc).isEmpty()) legal << QStringLiteral("RC ") + trimmedOr(supplier_.rc);
  if (!trimmedOr(supplier_.ai).isEmpty()) legal << QStringLiteral("AI ") + trimmedOr(supplier_.ai);
  QList<QPair<char16_t, QString>> info;
  if (!trimmedOr(supplier_.email).isEmpty()) info << qMakePair(icons::email, trimmedOr(supplier_.email));
  if (!trimmedOr(supplier_.address).isEmpty()) info << qMakePair(icons::place, trimmedOr(supplier_.address));
  if (!legal.isEmpty()) info << qMakePair(icons::badge, legal.join(QStringLiteral("  •  ")));
  if (!trimmedOr(supplier_.notes).isEmpty()) info << qMakePair(icons::notes, trimmedOr(supplier_.notes));
  if (!info.isEmpty()) {
    auto* rows = new QWidget(header);
    rows->setObjectName(QStringLiteral("supplierInfoRows"));
    auto* rv = new QVBoxLayout(rows);
    rv->setContentsMargins(0, 0, 0, 0);
    for (const auto& [glyph, text] : info) {
      auto* r = new QHBoxLayout();
      r->addWidget(new IconView(glyph, 18, rows), 0, Qt::AlignTop);
      auto* l = purchaseLabel(text, 13, 400, {}, rows);
      l->setTextInteractionFlags(Qt::TextSelectableByMouse);
      r->addWidget(l, 1);
      rv->addLayout(r);
    }
    rows->setVisible(infoShown_);
    hv->addWidget(rows);
    auto* more = AppButton::outlined(translate(infoShown_ ? "less" : "more"), header);
    more->setObjectName(QStringLiteral("moreInfo"));
    more->setTrailingGlyph(infoShown_ ? char16_t(0xe5ce) : icons::expandMore);
    more->setBorderColor(Qt::transparent);
    connect(more, &QAbstractButton::clicked, this, [this] {
      infoShown_ = !infoShown_;
      QMetaObject::invokeMethod(
          this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    hv->addWidget(more, 0, Qt::AlignHCenter);
  }
  auto* actions = new QHBoxLayout();
  QPointer<SupplierAccountView> self(this);
  auto add = [&](const QString& key, char16_t glyph, const QColor& color, std::function<void()> action) {
    QWidget* tile = pos::actionTile(glyph, translate(key.toLatin1().constData()), color, action, header);
    tile->setObjectName(QStringLiteral("tile-") + key);
    tiles_.insert(key, tile);
    actions->addWidget(tile, 1);
  };
  const QColor primary = purchasePrimary();
  add(QStringLiteral("edit"), icons::edit, primary, [self] {
    if (self && self->edit_) self->edit_(self->supplier_);
  });
  add(QStringLiteral("delete"), icons::deleteIcon, purchaseErrorColor(), [self] {
    if (self && self->remove_) self->remove_(self->supplier_, self->balance_);
  });
  add(
      QStringLiteral("call"), icons::call, primary,
      trimmedOr(supplier_.phone).isEmpty() ? std::function<void()>() : [self] {
        if (self) self->call();
      });
  add(QStringLiteral("purchaseShort"), icons::shoppingCart, primary, [self] {
    if (self) self->newPurchase();
  });
  add(QStringLiteral("share"), icons::share, primary, [self] {
    if (self) self->share();
  });
  hv->addLayout(actions);

  return header;
}

QWidget* SupplierAccountView::balanceCard(qint64 count, qint64 total) {
  auto* summary = supplierCard(nullptr, supplierBalanceColor(balance_));
  summary->setObjectName(QStringLiteral("supplierCard"));
  auto* sv = new QVBoxLayout(summary);
  sv->addWidget(purchaseLabel(translate("currentBalance"), 12, 700, purchaseMuted(), summary));
  auto* br = new QHBoxLayout();
  auto* wallet = new IconView(icons::wallet, 24, summary);
  wallet->setColor(supplierBalanceColor(balance_));
  br->addWidget(wallet);
  auto* balanceLabel = purchaseLabel(supplierBalanceText(balance_), 18, 800, supplierBalanceColor(balance_), summary);
  balanceLabel->setObjectName(QStringLiteral("balanceText"));
  br->addWidget(balanceLabel, 1);
  sv->addLayout(br);
  auto* counts = purchaseLabel(translate("purchasesCount") + colonAfterLabel() + QString::number(count) +
                                   QStringLiteral("   •   ") + translate("purchasesTotal") + colonAfterLabel() +
                                   formatMoney(total),
                               13, 500, purchaseMuted(), summary);
  counts->setObjectName(QStringLiteral("purchasesSummary"));
  sv->addWidget(counts);

  return summary;
}

QWidget* SupplierAccountView::paymentButtons() {
  auto* payRow = new QWidget();
  auto* pr = new QHBoxLayout(payRow);
  pr->setContentsMargins(0, 0, 0, 0);
  receive_ = new AppButton(translate("receiveFromSupplier"), payRow);
  receive_->setObjectName(QStringLiteral("receiveFromSupplier"));
  receive_->setLeadingGlyph(icons::arrowForward);
  receive_->setBackground(purchaseErrorColor());
  receive_->setBorderColor(purchaseErrorColor());
  receive_->setTextColor(activeTheme().scheme.onError);
  receive_->setFixedHeight(52);
  pay_ = new AppButton(translate("payToSupplier"), payRow);
  pay_->setObjectName(QStringLiteral("payToSupplier"));
  pay_->setLeadingGlyph(icons::arrowBack);
  pay_->setBackground(purchaseGreen());
  pay_->setBorderColor(purchaseGreen());
  pay_->setTextColor(Qt::white);
  pay_->setFixedHeight(52);
  pr->addWidget(receive_, 1);
  pr->addWidget(pay_, 1);
  connect(receive_, &QAbstractButton::clicked, this, [this] { openPayment(true); });
  connect(pay_, &QAbstractButton::clicked, this, [this] { openPayment(false); });

  return payRow;
}

QWidget* SupplierAccountView::movementList() {
  auto* moves = new QWidget();
  auto* mv = new QVBoxLayout(moves);
  mv->setContentsMargins(0, 0, 0, 0);
  mv->setSpacing(6);
  if (!rowsRead_) {
    // nothing until the rows come: no "no movements" for a supplier that has some
  } else if (rows_.isEmpty()) {
    auto* none = purchaseLabel(translate("noMovements"), 14, 500, purchaseMuted(), moves);
    none->setAlignment(Qt::AlignCenter);
    mv->addWidget(none);
  } else {
    const int shown = std::min<int>(kRecentRows, rows_.size());
    const qint64 all = std::max<qint64>(movementCount_, rows_.size());
    const QString count =
        shown < all ? QStringLiteral("(%1 / %2)").arg(shown).arg(all) : QStringLiteral("(%1)").arg(all);
    heading_ = purchaseLabel(translate("recentMovements") + QLatin1Char(' ') + count, 15, 800, {}, moves);
    heading_->setObjectName(QStringLiteral("movementsHeading"));
    mv->addWidget(heading_);
    qint64 after = balance_;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < shown; ++i) {
      const Purchase& row = rows_.at(i);
      if (i > 0) after -= purchaseRowBalanceEffect(rows_.at(i - 1));
      QWidget* tile = movementTile(row, after, now, moves);
      mv->addWidget(tile);
      movementTiles_ << tile;
    }
  }
  mv->addStretch(1);
  return moves;
}

QWidget* SupplierAccountView::movementTile(const Purchase& row, qint64 after, const QDateTime& now, QWidget* parent) {
  const bool payment = isPaymentRow(row);
  char16_t glyph = icons::shoppingCart;
  QColor color = purchasePrimary();
  QString label = translate("purchaseShort");
  QStringList details{supplierBalanceText(after)};
  if (payment) {
    const bool received = row.totalAmount < 0;
    glyph = received ? icons::arrowForward : icons::arrowBack;
    color = received ? purchaseErrorColor() : purchaseGreen();
    label = translate(received ? "receiveFromSupplier" : "payToSupplier");
    details << translate(row.paymentMethod == QLatin1String("bank") ? "bank" : "cash");
    if (!trimmedOr(row.notes).isEmpty()) details << trimmedOr(row.notes);
  } else if (isReturnRow(row)) {
    glyph = icons::assignmentReturn;
    color = purchaseOrange();
    label = translate("returnShort");
  } else if (row.paidAmount && *row.paidAmount != row.totalAmount) {
    details << translate("paid") + colonAfterLabel() + formatMoney(*row.paidAmount);
  }
  QPointer<SupplierAccountView> me(this);
  auto* tile = new TapFrame(
      [me, row] {
        if (me) me->openMovement(row);
      },
      parent);
  tile->setObjectName(QStringLiteral("movement-%1").arg(row.id));
  auto* th = new QHBoxLayout(tile);
  auto* av = new RoundedBox(withOpacity(color, 0.15), 18, QColor(), tile);
  av->setFixedSize(36, 36);
  auto* al = new QHBoxLayout(av);
  al->setContentsMargins(0, 0, 0, 0);
  auto* ic = new IconView(glyph, 20, av);
  ic->setColor(color);
  al->addWidget(ic, 0, Qt::AlignCenter);
  th->addWidget(av, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  QString title = supplierMovementDateText(row.createdAt, now);
  if (!payment && !purchaseNumberText(row.purchaseNumber).isEmpty())
    title += QStringLiteral("  •  ") + purchaseNumberText(row.purchaseNumber);
  texts->addWidget(purchaseLabel(title, 13, 700, {}, tile));
  auto* detail = purchaseLabel(details.join(QStringLiteral("  •  ")), 12, 400, purchaseMuted(), tile);
  detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 4 + 2);
  texts->addWidget(detail);
  th->addLayout(texts, 1);
  auto* end = new QVBoxLayout();
  auto* amount =
      purchaseLabel(formatMoney(row.totalAmount < 0 ? -row.totalAmount : row.totalAmount), 14, 800, color, tile);
  amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  end->addWidget(amount);
  auto* kind = purchaseLabel(label, 11, 600, color, tile);
  kind->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  end->addWidget(kind);
  th->addLayout(end);
  tile->setFrameShape(QFrame::StyledPanel);
  return tile;
}

void SupplierAccountView::openPayment(bool receive) {
  const QString name = supplier_.name;
  const qint64 balance = balance_;
  auto* d = new SupplierPaymentDialog(env_, name, receive, proposedPaymentAmount(balance, receive), std::nullopt,
                                      feedbackRoot());
  QPointer<SupplierAccountView> self(this);
  PurchaseScreenEnv env = env_;
  connect(d, &QDialog::accepted, d, [d, self, env, receive, name] {
    const auto r = d->result();
    if (!r || !self) return;
    const qint64 signedAmount = receive ? -r->amount : r->amount;
    Result<Unit> out = Failure(QStringLiteral("failed"));
    auto run = [&] { out = env.services->supplierList->addPayment(signedAmount, r->method, r->note, name); };
    if (env.withProgress)
      env.withProgress(run);
    else
      run();
    if (!self) return;
    if (out.isFailure()) {
      if (env.errorDialog) env.errorDialog(failureSentence(out.error(), "failed", QStringLiteral("supplier")));
    } else if (env.info) {
      env.info(translate("supplierPaymentSaved"));
    }
  });
  env_.show(d);
}

void SupplierAccountView::openMovement(const Purchase& row) {
  if (!isPaymentRow(row)) {
    if (env_.push) env_.push(QStringLiteral("/purchases/purchase-detail"), QVariant::fromValue(row));
    return;
  }
  const bool receive = row.totalAmount < 0;
  auto* d = new SupplierPaymentDialog(env_, supplier_.name, receive, receive ? -row.totalAmount : row.totalAmount, row,
                                      feedbackRoot());
  QPointer<SupplierAccountView> self(this);
  PurchaseScreenEnv env = env_;
  connect(d, &QDialog::accepted, d, [d, self, env, receive, row] {
    const auto r = d->result();
    if (!r || !self) return;
    const qint64 total = r->deleted ? 0 : (receive ? -r->amount : r->amount);
    Result<Unit> out = Failure(QStringLiteral("failed"));
    auto run = [&] { out = env.services->supplierList->editPayment(row, total, r->method, r->note); };
    if (env.withProgress)
      env.withProgress(run);
    else
      run();
    if (!self) return;
    if (out.isFailure()) {
      if (env.errorDialog) env.errorDialog(failureSentence(out.error(), "failed", QStringLiteral("supplier")));
    } else if (env.info) {
      env.info(translate(r->deleted ? "supplierPaymentDeleted" : "supplierPaymentSaved"));
    }
  });
  env_.show(d);
}

void SupplierAccountView::call() {
  const auto url = supplierPhoneUrl(supplier_.phone);
  if (url && env_.openUrl) env_.openUrl(*url);
}

void SupplierAccountView::share() {
  QStringList lines{supplier_.name};
  if (!trimmedOr(supplier_.phone).isEmpty()) lines << trimmedOr(supplier_.phone);
  lines << translate("currentBalance") + colonAfterLabel() + supplierBalanceText(balance_);
  const Result<Unit> r = env_.shareText ? env_.shareText(supplier_.name, supplier_.name, lines.join(QLatin1Char('\n')))
                                        : Result<Unit>(Failure(QStringLiteral("shareFailed")));
  if (r.isFailure() && env_.error) env_.error(translate("shareFailed"));
}

void SupplierAccountView::newPurchase() {
  env_.services->cart->setSupplierName(supplier_.name);
  if (env_.go) env_.go(QStringLiteral("/purchases/cart"));
}

// ---- SuppliersScreen ----

SuppliersScreen::SuppliersScreen(PurchaseScreenEnv env, QWidget* parent)
    : QWidget(parent),
      env_(std::move(env)),
      selection_(new SupplierSelection([](const Supplier& s) { return s.id.value_or(0); }, this)) {
  setObjectName(QStringLiteral("SuppliersScreen"));
  pages_ = new QStackedWidget(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pages_);

  auto* main = new QWidget(pages_);
  auto* mv = new QVBoxLayout(main);
  mv->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(16, 10, 16, 6);
  bar->addWidget(purchaseLabel(translate("suppliers"), 20, 800, {}, main), 1);
  add_ = new AppButton(translate("addSupplier"), main);
  add_->setObjectName(QStringLiteral("addSupplier"));
  add_->setLeadingGlyph(icons::addBusiness);
  fitButtonToLabel(add_);
  add_->setMinimumHeight(40);
  bar->addWidget(add_);
  mv->addLayout(bar);
  connect(add_, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });

  auto* listColumn = new QScrollArea();
  listColumn->setWidgetResizable(true);
  listColumn->setFrameShape(QFrame::NoFrame);
  auto* listBox = new QWidget(listColumn);
  auto* lv = new QVBoxLayout(listBox);
  lv->setContentsMargins(16, 6, 16, 16);
  lv->setSpacing(10);
  owed_ = supplierCard(listBox, purchaseErrorColor());
  owed_->setObjectName(QStringLiteral("supplierCard"));
  auto* oh = new QHBoxLayout(owed_);
  auto* wallet = new IconView(icons::wallet, 24, owed_);
  wallet->setColor(purchaseErrorColor());
  oh->addWidget(wallet);
  oh->addWidget(purchaseLabel(translate("owedToSuppliers"), 14, 700, purchaseErrorColor(), owed_), 1);
  owedValue_ = purchaseLabel({}, 18, 800, purchaseErrorColor(), owed_);
  owedValue_->setObjectName(QStringLiteral("owedValue"));
  oh->addWidget(owedValue_);
  lv->addWidget(owed_);
  AppTextFieldOptions so;
  so.kind = AppTextFieldType::search;
  so.hint = translate("searchSuppliers");
  search_ = new AppTextField(so, listBox);
  search_->setObjectName(QStringLiteral("supplierSearch"));
  lv->addWidget(search_);
  auto* rowsBox = new QWidget(listBox);
  listLayout_ = new QVBoxLayout(rowsBox);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(6);
  lv->addWidget(rowsBox);
  lv->addStretch(1);
  listColumn->setWidget(listBox);

  auto* detail = new QWidget();
  detailLayout_ = new QVBoxLayout(detail);
  detailLayout_->setContentsMargins(12, 12, 12, 12);
  split_ = new EqualSplitLayout(listColumn, detail, main);
  mv->addWidget(split_, 1);
  pages_->addWidget(main);

  accountPage_ = new QWidget(pages_);
  auto* av = new QVBoxLayout(accountPage_);
  av->setContentsMargins(0, 0, 0, 0);
  auto* abar = new QHBoxLayout();
  abar->setContentsMargins(8, 8, 16, 6);
  auto* back = new RoundIconButton(icons::arrowBack, 22, 8, 100, accountPage_);
  back->setObjectName(QStringLiteral("back"));
  connect(back, &QAbstractButton::clicked, this, [this] { closeAccountPage(); });
  abar->addWidget(back);
  abar->addWidget(purchaseLabel(translate("supplierAccount"), 18, 800, {}, accountPage_), 1);
  av->addLayout(abar);
  auto* accountBox = new QWidget(accountPage_);
  accountLayout_ = new QVBoxLayout(accountBox);
  accountLayout_->setContentsMargins(12, 0, 12, 12);
  av->addWidget(accountBox, 1);
  pages_->addWidget(accountPage_);

  debounce_.setSingleShot(true);
  debounce_.setInterval(kSearchDelayMs);
  connect(search_, &AppTextField::textChanged, this, [this] { debounce_.start(); });
  connect(search_, &AppTextField::cleared, this, [this] {
    debounce_.stop();
    env_.services->supplierList->load(QString());
  });
  connect(&debounce_, &QTimer::timeout, this, [this] { env_.services->supplierList->load(search_->text()); });
  connect(env_.services->supplierList.get(), &SuppliersNotifier::changed, this, [this] { render(); });
  connect(selection_, &SelectionSignals::changed, this, [this] { renderDetail(); });
  connect(split_, &SplitLayoutBase::splitChanged, this, [this] { render(); });
  QPointer<SuppliersScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->env_.services->supplierList->load(QString());
  });
}

SuppliersScreen::~SuppliersScreen() { debounce_.stop(); }

void SuppliersScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  render();
}

bool SuppliersScreen::isSplit() const { return split_ && split_->isSplit(); }

QString SuppliersScreen::owedText() const { return owed_->isVisibleTo(this) ? owedValue_->text() : QString(); }

QStringList SuppliersScreen::rowBalanceTexts() const {
  QStringList out;
  for (QWidget* r : rows_) out << r->property("balanceText").toString();
  return out;
}

void SuppliersScreen::render() {
  if (!shownOnce_) return;
  const SuppliersState& s = env_.services->supplierList->state();
  qint64 owed = 0;
  for (auto it = s.balancesByName.cbegin(); it != s.balancesByName.cend(); ++it)
    if (it.value() > 0) owed += it.value();
  owed_->setVisible(owed > 0);
  owedValue_->setText(formatMoney(owed));

  auto message = [this](char16_t glyph, const QString& text, bool retry) {
    clearLayout(listLayout_);
    listed_.clear();
    rows_.clear();
    bodyMessage_ = text;
    auto* box = new QWidget();
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 40, 0, 0);
    auto* icon = new IconView(glyph, 56, box);
    icon->setColor(purchaseMuted());
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto* l = purchaseLabel(text, 15, 600, purchaseMuted(), box);
    l->setAlignment(Qt::AlignCenter);
    l->setObjectName(QStringLiteral("listMessage"));
    v->addWidget(l);
    if (retry) {
      auto* b = new AppButton(translate("retry"), box);
      b->setObjectName(QStringLiteral("retry"));
      b->setLeadingGlyph(icons::refresh);
      connect(b, &QAbstractButton::clicked, this, [this] { env_.services->supplierList->reload(); });
      v->addWidget(b, 0, Qt::AlignHCenter);
    }
    listLayout_->addWidget(box);
  };
  if (s.loading && s.suppliers.isEmpty()) {
    message(icons::localShipping, QString(), false);
  } else if (s.error && s.suppliers.isEmpty()) {
    message(icons::errorOutline, translateKeyOrText(*s.error), true);
  } else if (s.suppliers.isEmpty()) {
    if (!s.searchText.isEmpty())
      message(icons::searchOff, translate("noSearchResults"), false);
    else
      message(icons::localShipping, translate("noSuppliers"), false);
  } else {
    // Only the rows whose supplier, balance or split changed are made again:
    // the accounts' answer most often changes none.
    bodyMessage_.clear();
    const bool split = isSplit();
    QList<ListedSupplierRow> next;
    next.reserve(s.suppliers.size());
    for (const Supplier& sup : s.suppliers) {
      const qint64 balance = s.balanceOf(sup.name);
      auto kept = std::find_if(listed_.begin(), listed_.end(), [&](const ListedSupplierRow& r) {
        return r.placed && r.supplier == sup && r.balance == balance && r.split == split;
      });
      if (kept != listed_.end()) {
        next.append(*kept);
        kept->placed = nullptr;
      } else {
        next.append(makeRow(sup, balance, split));
      }
    }
    bool same = next.size() == listLayout_->count();
    for (int i = 0; same && i < next.size(); ++i) same = listLayout_->itemAt(i)->widget() == next.at(i).placed;
    if (!same) {
      QSet<QWidget*> keep;
      for (const ListedSupplierRow& r : next) keep.insert(r.placed);
      while (QLayoutItem* item = listLayout_->takeAt(0)) {
        QWidget* w = item->widget();
        delete item;
        if (w && keep.contains(w)) continue;
        if (w) {
          w->hide();
          w->setParent(nullptr);
          w->deleteLater();
        }
      }
      for (const ListedSupplierRow& r : next) listLayout_->addWidget(r.placed);
    }
    listed_ = next;
    rows_.clear();
    for (const ListedSupplierRow& r : listed_) rows_ << r.row;
  }
  renderDetail();
}

SuppliersScreen::ListedSupplierRow SuppliersScreen::makeRow(const Supplier& sup, qint64 balance, bool split) {
  QPointer<SuppliersScreen> self(this);
  auto* row = new TapFrame(
      [self, sup] {
        if (self) self->openSupplier(sup);
      },
      nullptr);
  row->setObjectName(QStringLiteral("supplierRow"));
  row->setProperty("supplierId", sup.id.value_or(0));
  row->setProperty("balanceText", balance != 0 ? supplierBalanceText(balance) : QString());
  const ColorScheme& cs = activeTheme().scheme;
  row->setStyleSheet(QStringLiteral("QFrame#supplierRow { border: 1px solid %1; border-radius: 12px; background: %2; }")
                         .arg((balance > 0 ? withOpacity(cs.error, 0.5) : cs.outline).name(QColor::HexArgb),
                              cs.surfaceContainerLow.name(QColor::HexArgb)));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(12, 10, 12, 10);
  h->addWidget(truckAvatar(row));
  auto* texts = new QVBoxLayout();
  auto* name = purchaseLabel(sup.name, 15, 700, {}, row);
  name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 4);
  texts->addWidget(name);
  if (!trimmedOr(sup.phone).isEmpty())
    texts->addWidget(purchaseLabel(trimmedOr(sup.phone), 13, 400, purchaseMuted(), row));
  h->addLayout(texts, 1);
  if (balance != 0) {
    // The words over the amount: a longer French sentence never breaks
    // the amount away from its line.
    auto* side = new QVBoxLayout();
    side->setSpacing(0);
    auto* words = purchaseLabel(translate(supplierBalanceKey(balance)), 12, 600, supplierBalanceColor(balance), row);
    words->setObjectName(QStringLiteral("supplierRowBalanceWords"));
    words->setWordWrap(false);
    auto* amount =
        purchaseLabel(formatMoney(balance < 0 ? -balance : balance), 14, 800, supplierBalanceColor(balance), row);
    amount->setObjectName(QStringLiteral("supplierRowBalanceAmount"));
    amount->setWordWrap(false);
    for (QLabel* l : {words, amount}) {
      l->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
      side->addWidget(l);
    }
    h->addLayout(side);
  }
  QWidget* wrapped = split ? splitLayoutSelectionScope<Supplier, qint64>(
                                 selection_, sup, row, [](const Supplier& x) { return x.id.value_or(0); })
                           : row;
  return {sup, balance, split, wrapped, row};
}

void SuppliersScreen::renderDetail() {
  if (!shownOnce_) return;
  const SuppliersState& s = env_.services->supplierList->state();
  std::optional<Supplier> shown;
  if (const auto& sel = selection_->selected())
    for (const Supplier& x : s.suppliers)
      if (x.id == sel->id) shown = x;
  if (!shown && !s.suppliers.isEmpty()) {
    shown = s.suppliers.first();
    const Supplier first = *shown;
    QPointer<SuppliersScreen> self(this);
    if (isSplit())
      QTimer::singleShot(0, this, [self, first] {
        if (self && !self->selection_->selected()) self->selection_->select(first);
      });
  }
  const std::optional<qint64> id = shown ? shown->id : std::nullopt;
  if (detailView_ && id == detailId_ && shown) return;
  clearLayout(detailLayout_);
  detailView_ = nullptr;
  detailId_ = id;
  if (!shown) {
    auto* icon = new IconView(icons::localShipping, 96);
    icon->setColor(withOpacity(purchaseMuted(), 0.4));
    detailLayout_->addWidget(icon, 1, Qt::AlignCenter);
    return;
  }
  QPointer<SuppliersScreen> self(this);
  detailView_ = new SupplierAccountView(
      env_, *shown,
      [self](const Supplier& x) {
        if (self) self->openEditor(x);
      },
      [self](const Supplier& x, qint64 balance) {
        if (self) self->deleteSupplier(x, balance);
      });
  detailLayout_->addWidget(detailView_, 1);
}

void SuppliersScreen::openSupplier(const Supplier& supplier) {
  if (isSplit()) {
    selection_->select(supplier);
    return;
  }
  clearLayout(accountLayout_);
  QPointer<SuppliersScreen> self(this);
  accountView_ = new SupplierAccountView(
      env_, supplier,
      [self](const Supplier& x) {
        if (self) self->openEditor(x);
      },
      [self](const Supplier& x, qint64 balance) {
        if (!self) return;
        self->deleteSupplier(x, balance, [self](bool deleted) {
          if (deleted && self) self->closeAccountPage();
        });
      });
  accountLayout_->addWidget(accountView_, 1);
  pages_->setCurrentWidget(accountPage_);
}

void SuppliersScreen::closeAccountPage() {
  pages_->setCurrentIndex(0);
  clearLayout(accountLayout_);
  accountView_ = nullptr;
}

void SuppliersScreen::openEditor(const std::optional<Supplier>& supplier) {
  const auto owner = env_.ownerId ? env_.ownerId() : std::nullopt;
  if (!owner) {
    if (env_.error) env_.error(translate("userNotAuthenticated"));
    return;
  }
  env_.show(new SupplierEditorDialog(env_, *owner, supplier, std::nullopt, feedbackRoot()));
}

void SuppliersScreen::deleteSupplier(const Supplier& supplier, qint64 balance, std::function<void(bool)> done) {
  if (!supplier.id) return;
  QPointer<SuppliersScreen> self(this);
  PurchaseScreenEnv env = env_;
  confirmDeleteSupplier(env_, supplier, balance, [self, env, supplier, done](bool yes) {
    if (!yes || !self) {
      if (done) done(false);
      return;
    }
    SuppliersNotifier& list = *env.services->supplierList;
    const bool ok = list.deleteSupplier(*supplier.id);
    if (!ok && env.error) env.error(list.state().error ? translateKeyOrText(*list.state().error) : translate("failed"));
    if (ok && self) self->selection_->clear();
    if (done) done(ok);
  });
}

}  // namespace pos
