/*
 * Shows the log entries held by a DeviceLogController, with chips for the kind of entry and a
 * drop-down for the device. Clicks change the filter in the controller, and its changed signal
 * brings a new state to showState, which picks one of four views: loading, error, empty or list.
 * The title and subtitle functions turn one entry into text, reading its details map by name and
 * filling translated templates. Rows and the drop-down are rebuilt only when their data differ
 * from what is shown, so a repeated state leaves them untouched.
 */
#include "lan/screens/device_log_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shell/format/date_money_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/editor_pieces.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "users/log_contexts.h"

namespace pos {
namespace {

constexpr int kContentMaxWidth = 760;

QString tx(const QString& key) { return translate(key); }

// Absent and null details both give an empty text, so a placeholder without a value vanishes from
// the sentence instead of staying visible as "{name}".
QString detailText(const QVariantMap& details, const QString& name) {
  const QVariant v = details.value(name);
  if (!v.isValid() || v.isNull()) return QString();
  return v.toString();
}

QString fillPlaceholders(const QString& key, const QVariantMap& details) {
  QString text = tx(key);
  for (const char* name : {"number", "name", "customer"}) {
    const QString field = QString::fromLatin1(name);
    text.replace(QLatin1Char('{') + field + QLatin1Char('}'), detailText(details, field));
  }
  return text.replace(QStringLiteral("{amount}"), formatLogAmount(details.value(QStringLiteral("amount"))));
}

struct RowLook {
  char16_t glyph;
  QColor color;
};

// An action not listed here falls to the delete icon in the error colour, as the title function
// falls to its delete sentence; queuedActionDropped takes this look too.
RowLook lookOf(const QString& action) {
  const ColorScheme& s = activeTheme().scheme;
  if (action == QLatin1String("price")) return {icons::priceChange, s.primary};
  if (action == QLatin1String("login")) return {icons::login, s.success};
  if (action == QLatin1String("logout")) return {icons::logout, s.onSurfaceVariant};
  if (action == QLatin1String("loginFailed")) return {icons::shieldWarning, s.warning};
  if (action == QLatin1String("hostDown")) return {icons::wifiOff, s.error};
  if (action == QLatin1String("hostRestarted")) return {icons::restartAlt, s.success};
  if (action == QLatin1String("hostRestartFailed")) return {icons::error, s.error};
  if (action == QLatin1String("ownerEdit")) return {icons::adminPanel, s.primary};
  if (action == QLatin1String("ownerPermit")) return {icons::fingerprint, s.success};
  if (action == QLatin1String("ownerPermitRefused")) return {icons::shieldOff, s.warning};
  if (action == QLatin1String("syncRefused")) return {icons::shieldWarning, s.error};
  return {icons::deleteIcon, s.error};
}

QWidget* entryRow(const DeviceLog& entry) {
  auto* row = new QWidget();
  row->setObjectName(QStringLiteral("deviceLogRow"));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(8, 10, 8, 10);
  h->setSpacing(14);
  const RowLook look = lookOf(entry.action);
  h->addWidget(iconLabel(look.glyph, metrics::kIconLarge, look.color), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = makeLabel(deviceLogEntryTitle(entry), FontSize::body, QFont::DemiBold);
  title->setObjectName(QStringLiteral("deviceLogTitle"));
  title->setWordWrap(true);
  texts->addWidget(title);
  auto* subtitle = roleLabel(deviceLogEntrySubtitle(entry), QStringLiteral("muted"));
  subtitle->setObjectName(QStringLiteral("deviceLogSubtitle"));
  texts->addWidget(subtitle);
  h->addLayout(texts, 1);
  return row;
}

}  // namespace

QString formatLogAmount(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return QStringLiteral("-");
  double number = 0;
  bool ok = false;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return formatMoney(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: number = value.toDouble(&ok); break;
    case QMetaType::Bool: return QStringLiteral("-");
    default: number = value.toString().trimmed().toDouble(&ok); break;
  }
  // Amounts beyond what a qint64 holds are not money this program wrote.
  if (!ok || !std::isfinite(number) || std::fabs(number) > 9.0e18) return QStringLiteral("-");
  // No overflow here: the check above keeps the value within 9.0e18, below the qint64 limit of
  // about 9.22e18, and has dropped the infinities and NaN that a text can parse to.
  return formatMoney(static_cast<qint64>(std::llround(number)));
}

// The tests pick a translation key from the action, and for edits and deletions from the table
// name too. Whatever matches none of them is worded as a deletion, so a new action needs its own
// branch before the last line.
QString deviceLogEntryTitle(const DeviceLog& entry) {
  const QString& action = entry.action;
  const QVariantMap& d = entry.details;
  if (loginActions().contains(action)) return fillPlaceholders(QStringLiteral("deviceLog_") + action, d);
  if (networkActions().contains(action)) {
    QString text = tx(QStringLiteral("deviceLog_") + action);
    const QVariant reason = d.value(QStringLiteral("reason"));
    if (reason.typeId() == QMetaType::QString && !reason.toString().isEmpty())
      text += QStringLiteral(" (") + reason.toString() + QLatin1Char(')');
    return text;
  }
  if (action == QLatin1String("ownerEdit")) {
    const bool deleted =
        d.value(QStringLiteral("deleted")).typeId() == QMetaType::Bool && d.value(QStringLiteral("deleted")).toBool();
    return fillPlaceholders(
        (deleted ? QStringLiteral("deviceLog_ownerDelete_") : QStringLiteral("deviceLog_ownerEdit_")) + entry.tableName,
        d);
  }
  if (action == QLatin1String("ownerPermit") || action == QLatin1String("ownerPermitRefused"))
    return fillPlaceholders(QStringLiteral("deviceLog_") + action, d);
  if (action == QLatin1String("queuedActionDropped")) {
    QString what = tx(QStringLiteral("queuedRecord_") + detailText(d, QStringLiteral("record")));
    const QString name = d.value(QStringLiteral("name")).toString();
    if (!name.isEmpty()) what += QStringLiteral(" \u2022 ") + name;
    return tx(QStringLiteral("deviceLog_queuedActionDropped")).replace(QStringLiteral("{name}"), what);
  }
  if (action == QLatin1String("syncRefused")) {
    // The row leads when the entry names one, by its name when it has one
    // ("Product «Tea»"), else by its key; older entries hold the reason alone.
    QString what = detailText(d, QStringLiteral("reason"));
    // The row is split at its first "|". With row "Product|17|2" and reason "locked" the text is
    // "Product 17|2: locked", and with the name Tea it becomes "Product «Tea»: locked". The second
    // section runs to the end, so a key may contain bars itself.
    const QString row = detailText(d, QStringLiteral("row"));
    const QString name = detailText(d, QStringLiteral("name"));
    if (!row.isEmpty())
      what = row.section(QLatin1Char('|'), 0, 0) + QLatin1Char(' ') +
             (name.isEmpty() ? row.section(QLatin1Char('|'), 1)
                             : QStringLiteral("\u00ab") + name + QStringLiteral("\u00bb")) +
             QStringLiteral(": ") + what;
    QString text = tx(QStringLiteral("deviceLog_syncRefused"));
    return text.replace(QStringLiteral("{name}"), what);
  }
  if (action == QLatin1String("price")) {
    QString text = tx(QStringLiteral("deviceLog_price"));
    text.replace(QStringLiteral("{field}"),
                 tx(QStringLiteral("deviceLogField_") + detailText(d, QStringLiteral("field"))));
    text.replace(QStringLiteral("{name}"), detailText(d, QStringLiteral("name")));
    text.replace(QStringLiteral("{from}"), formatLogAmount(d.value(QStringLiteral("from"))));
    return text.replace(QStringLiteral("{to}"), formatLogAmount(d.value(QStringLiteral("to"))));
  }
  return fillPlaceholders(QStringLiteral("deviceLog_delete_") + entry.tableName, d);
}

// Device, user and local time, in this order. A user that is missing, empty or not a string is
// left out together with its separator, because join sees only the parts that exist.
QString deviceLogEntrySubtitle(const DeviceLog& entry) {
  QStringList parts{entry.device};
  const QVariant user = entry.details.value(QStringLiteral("user"));
  if (user.typeId() == QMetaType::QString && !user.toString().isEmpty()) parts << user.toString();
  parts << entry.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  return parts.join(QStringLiteral("  \u2022  "));
}

// Builds the fixed parts of the page once; later changes come through showState. That function
// needs the chips, the views and the device slot, so it is first called at the end.
DeviceLogScreen::DeviceLogScreen(DeviceLogScreenEnv env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("deviceLogScreen"));
  controller_ = new DeviceLogController(env_.repository, env_.sessionStore, this);
  auto* page = new QVBoxLayout(this);
  QHBoxLayout* actions = pageTitleRow(page, tx(QStringLiteral("deviceLog")), env_.back, this);
  QToolButton* refresh =
      iconButton(icons::refresh, tx(QStringLiteral("deviceLogRefresh")), {}, metrics::kIconMedium, this);
  refresh->setObjectName(QStringLiteral("reload"));
  connect(refresh, &QToolButton::clicked, this, &DeviceLogScreen::reload);
  actions->addWidget(refresh);

  // The content column: at most 760 wide, centred, at the top.
  auto* column = new QWidget();
  column->setMaximumWidth(kContentMaxWidth);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  auto* centre = new QHBoxLayout();
  centre->addStretch(0);
  centre->addWidget(column, 1);
  centre->addStretch(0);
  page->addLayout(centre, 1);

  auto* chips = new QHBoxLayout();
  chips->setSpacing(8);
  const std::pair<const char*, DeviceLogFilter> kinds[] = {{"logFilterAll", DeviceLogFilter::all},
                                                           {"logFilterOperations", DeviceLogFilter::operations},
                                                           {"logFilterLogins", DeviceLogFilter::logins},
                                                           {"logFilterNetwork", DeviceLogFilter::network}};
  for (const auto& [key, kind] : kinds) {
    auto* chip = new ChipButton(tx(QString::fromLatin1(key)));
    chip->setProperty("kind", static_cast<int>(kind));
    connect(chip, &ChipButton::clicked, this, [this, k = kind] { controller_->setFilter(k); });
    kinds_ << chip;
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  v->addLayout(chips);
  deviceSlot_ = new QVBoxLayout();
  deviceSlot_->setContentsMargins(0, 0, 0, 0);
  v->addLayout(deviceSlot_);
  auto* retention = makeLabel(tx(QStringLiteral("deviceLogRetention")), FontSize::caption, QFont::Normal,
                              activeTheme().scheme.onSurfaceVariant);
  retention->setWordWrap(true);
  v->addWidget(retention);
  v->addWidget(makeDivider());

  views_ = new QStackedWidget();
  loading_ = pleaseWaitView();
  empty_ = new EmptyStateView(tx(QStringLiteral("deviceLogEmpty")));
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  listPage_ = new QWidget();
  rows_ = new QVBoxLayout(listPage_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  // The stretch stays last and pushes the rows to the top. showEntries counts on it being there.
  rows_->addStretch(1);
  scroll->setWidget(listPage_);
  views_->addWidget(loading_);
  views_->addWidget(empty_);
  // Must remain at index 2, by which showState and rowTitles know the list. Error views are added
  // after it and so don't shift it.
  views_->addWidget(scroll);
  v->addWidget(views_, 1);

  connect(controller_, &DeviceLogController::changed, this, &DeviceLogScreen::showState);
  if (env_.watchDataRevision) {
    // The callback holds a QPointer, so a revision that arrives after the controller is gone does
    // nothing. It loads with false, where the first load and the refresh button pass true.
    QPointer<DeviceLogController> holder(controller_);
    env_.watchDataRevision(this, [holder] {
      if (holder) holder->load(false);
    });
  }
  showState(controller_->state());
  controller_->load(true);
}

// Runs before QObject deletes the child controller, so the pointer is still valid here.
DeviceLogScreen::~DeviceLogScreen() { controller_->release(); }

void DeviceLogScreen::reload() { controller_->load(true); }

// The order of the tests is the priority. Loading takes the page only when there are no entries,
// so rows the state still carries stay in sight during a reload. An error hides entries even if
// there are some, and the empty view comes after both are ruled out.
void DeviceLogScreen::showState(const DeviceLogListState& state) {
  for (ChipButton* chip : kinds_) chip->setChosen(chip->property("kind").toInt() == static_cast<int>(state.filter));
  showDevices(state);
  if (state.loading && state.entries.isEmpty()) {
    views_->setCurrentWidget(loading_);
    return;
  }
  if (state.error) {
    auto* error = new LoadErrorView(*state.error, [this] { reload(); });
    error->setObjectName(QStringLiteral("deviceLogError"));
    // Each error gets a new view, since its text and retry action are given on construction. The
    // old one is deleted later because this call may come from its own retry action.
    if (errorView_) {
      views_->removeWidget(errorView_);
      errorView_->deleteLater();
    }
    errorView_ = error;
    views_->addWidget(errorView_);
    views_->setCurrentWidget(errorView_);
    return;
  }
  if (state.entries.isEmpty()) {
    views_->setCurrentWidget(empty_);
    return;
  }
  // Equal entries keep their widgets, and with them the scroll position.
  if (!hasList_ || state.entries != shownEntries_) showEntries(state.entries);
  views_->setCurrentIndex(2);
}

void DeviceLogScreen::showDevices(const DeviceLogListState& state) {
  if (state.devices.size() <= 1) {
    dropDevices();
    shownDevices_.clear();
    return;
  }
  // An unset deviceId equals no device, so a true result also proves it has a value, which the
  // dereference below relies on. A chosen device that has left the list shows as the first item.
  const bool listed = std::any_of(state.devices.begin(), state.devices.end(),
                                  [&](const DeviceLogDevice& d) { return state.deviceId == d.deviceId; });
  // An empty value stands for every device.
  const QVariant selected = listed ? QVariant(*state.deviceId) : QVariant(QString());
  if (devices_ && shownDevices_ == state.devices) {
    QComboBox* combo = devices_->comboBox();
    // Without the block, moving the selection to match the state could call setDevice again as if
    // the user had chosen.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(selected));
    return;
  }
  dropDevices();
  QVector<Choice> items{{QVariant(QString()), tx(QStringLiteral("logAllDevices"))}};
  for (const DeviceLogDevice& d : state.devices) items << Choice{QVariant(d.deviceId), d.deviceName};
  auto* dropdown = new ChoiceDropdown(tx(QStringLiteral("logDevice")), items, selected, [this](const QVariant& value) {
    const QString id = value.toString();
    controller_->setDevice(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
  });
  dropdown->setObjectName(QStringLiteral("deviceLogDevices"));
  dropdown->comboBox()->setItemIcon(0, appIcon(icons::devices, activeTheme().scheme.onSurfaceVariant));
  devices_ = dropdown;
  shownDevices_ = state.devices;
  deviceSlot_->addWidget(dropdown);
}

void DeviceLogScreen::dropDevices() {
  if (!devices_) return;
  // Later: this may run inside the drop-down's own signal.
  devices_->hide();
  // The widget is hidden first because deleteLater waits for the event loop. Nulling the pointer
  // lets showDevices build a new one in the same call.
  devices_->deleteLater();
  devices_ = nullptr;
}

void DeviceLogScreen::showEntries(const QList<DeviceLog>& entries) {
  // Stops at one item, the closing stretch. takeAt hands over the item but does not delete its
  // widget, so both are deleted here.
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    delete item->widget();
    delete item;
  }
  // Dividers go between rows, not before the first: three entries take positions 0, 2 and 4 with
  // dividers at 1 and 3, and the stretch ends at 5.
  int at = 0;
  for (const DeviceLog& entry : entries) {
    if (at > 0) rows_->insertWidget(at++, makeDivider());
    rows_->insertWidget(at++, entryRow(entry));
  }
  shownEntries_ = entries;
  hasList_ = true;
}

// Rows of an earlier list survive under another view, so the titles are read only while the list
// is current.
QStringList DeviceLogScreen::rowTitles() const {
  QStringList titles;
  if (views_->currentIndex() != 2) return titles;
  for (QLabel* l : listPage_->findChildren<QLabel*>(QStringLiteral("deviceLogTitle"))) titles << l->text();
  return titles;
}

QString DeviceLogScreen::view() const {
  QWidget* current = views_->currentWidget();
  if (current == loading_) return QStringLiteral("loading");
  if (current == empty_) return QStringLiteral("empty");
  if (current && current == errorView_) return QStringLiteral("error");
  return QStringLiteral("list");
}

}  // namespace pos
