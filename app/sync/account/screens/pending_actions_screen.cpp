/*
 * Shows the queued cloud changes as cards and lets a permitted user resend or drop each one. All
 * data access goes through the functions in env_; reload fetches the whole list, throws the old
 * cards away and builds new ones. Retry and drop both end in reload, and so does a change reported
 * by env_.watch, so the cards and their row indexes keep matching entries_. A drop passes through
 * askDrop's confirmation before dropNow runs.
 */
#include "sync/account/screens/pending_actions_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "cloud/cloud_error.h"
#include "cloud/queued_action_summary.h"
#include "data/entities/record_reader.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/labels.h"
#include "shell/widgets/layout_tools.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"

namespace pos {

// Turns the parked error into a text key, testing the two cloud codes first and then the error
// kinds. Only the queued parameter and action errors use their own key, so those two kinds must
// carry one: textKey is dereferenced without a test. Everything else falls to the general
// sentence.
QString parkedErrorKey(const ParkedQueuedAction& p) {
  const Error e = parkedQueuedError(p);
  if (e.is(CloudCode::notFound)) return QStringLiteral("queuedError_notFound");
  if (e.is(CloudCode::invalidArgument)) return QStringLiteral("queuedError_refused");
  if (e.kindOf<RecordError>()) return QStringLiteral("queuedError_unreadable");
  if (e.kindOf<QueuedParamError>() || e.kindOf<QueuedActionError>()) return *e.textKey();
  return QStringLiteral("queuedError_other");
}

// The queued count includes the parked entries. With 3 entries of which 1 is parked, the text
// gives 3 for the waiting part and 1 for the parked part; with 0 queued the parked count is not
// looked at.
QString pendingActionsSummary(qint64 queued, qint64 parked) {
  if (queued <= 0) return translate("pendingActionsNone");
  QString text = countText(QStringLiteral("pendingActionsWaiting"), queued, QStringLiteral("{count}"));
  if (parked > 0)
    text += QStringLiteral(" \u2022 ") +
            countText(QStringLiteral("pendingActionsParked"), parked, QStringLiteral("{count}"));
  return text;
}

namespace {
// Joins record, operation and, where known, the name. Without a name the id stands in, so id 12
// gives "#12", isolated left to right so that the sign and digits keep their order in
// right-to-left text. With neither, the title ends after the operation.
QString entryTitle(const QueuedActionEntry& e) {
  const QueuedActionSummary s = summarizeQueuedAction(e.action);
  QString title = translate(s.recordKey) + QStringLiteral(" \u2022 ") + translate(queuedOperationKey(s.operation));
  if (!s.name.isEmpty())
    title += QStringLiteral(" \u2022 ") + s.name;
  else if (s.recordId)
    title += QStringLiteral(" \u2022 ") + isolatedLeftToRight(QStringLiteral("#") + QString::number(*s.recordId));
  return title;
}
}  // namespace

PendingActionsScreen::PendingActionsScreen(PendingActionsEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("pendingActionsScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(16, 12, 16, 12);
  page->setSpacing(10);
  pageTitleRow(page, translate("pendingActionsTitle"), env_.back, this);
  summary_ = roleLabel(QString(), QStringLiteral("muted"), this);
  summary_->setObjectName(QStringLiteral("pendingActionsSummary"));
  page->addWidget(summary_);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  list_ = new QWidget(scroll);
  rows_ = new QVBoxLayout(list_);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(8);
  scroll->setWidget(list_);
  page->addWidget(scroll, 1);
  // Watching is optional. The callback holds a guarded pointer, as it is kept outside this widget.
  if (env_.watch) {
    QPointer<PendingActionsScreen> self(this);
    env_.watch(this, [self] {
      if (self) self->reload();
    });
  }
  reload();
}

QString PendingActionsScreen::summaryText() const { return summary_->text(); }

AppDialog* PendingActionsScreen::confirmation() const { return confirm_.data(); }

// Takes the index in entries_, not the position on the page, where parked rows come first. An
// index out of range gives null.
AppButton* PendingActionsScreen::retryButton(int row) const {
  return row >= 0 && row < retryButtons_.size() ? retryButtons_.at(row).data() : nullptr;
}
AppButton* PendingActionsScreen::dropButton(int row) const {
  return row >= 0 && row < dropButtons_.size() ? dropButtons_.at(row).data() : nullptr;
}

void PendingActionsScreen::reload() {
  // Without a load function the page behaves as if the queue were empty.
  const auto loaded = env_.load ? env_.load() : Result<QList<QueuedActionEntry>>(Success(QList<QueuedActionEntry>{}));
  clearLayout(rows_);
  // The button lists belong to the cards just cleared and are filled again by rowFor.
  retryButtons_.clear();
  dropButtons_.clear();
  if (loaded.isFailure()) {
    // The old entries must go too: with their cards gone, a retry or askDrop by index has to find
    // nothing.
    entries_.clear();
    summary_->setText(QString());
    rows_->addWidget(new InlineErrorBox(translate("pendingActionsLoadFailed"), list_));
    rows_->addStretch(1);
    return;
  }
  entries_ = loaded.data();
  qint64 parked = 0;
  for (const auto& e : entries_)
    if (e.parked) ++parked;
  summary_->setText(pendingActionsSummary(entries_.size(), parked));
  if (entries_.isEmpty()) {
    rows_->addWidget(
        new EmptyStateView(translate("pendingActionsNone"), translate("pendingActionsNoneDetail"), {}, {}, list_), 1);
    return;
  }
  // Without a canEdit function the buttons stay disabled. It is asked once per reload, so a change
  // of rights shows only after the next one.
  const bool canEdit = env_.canEdit && env_.canEdit();
  // Set-aside ones first: they are what the owner came for.
  for (bool parkedPass : {true, false})
    for (int i = 0; i < entries_.size(); ++i)
      if (bool(entries_.at(i).parked) == parkedPass) rows_->addWidget(rowFor(entries_.at(i), i, canEdit));
  rows_->addStretch(1);
}

// Builds one card and records its two buttons under index. The click handlers keep that index
// rather than the entry, which works because reload replaces cards and entries_ together.
QWidget* PendingActionsScreen::rowFor(const QueuedActionEntry& e, int index, bool canEdit) {
  const ColorScheme& s = activeTheme().scheme;
  auto* card = new SectionCard(QString(), list_);
  card->setObjectName(QStringLiteral("pendingActionRow"));
  auto* h = new QHBoxLayout();
  h->setSpacing(12);
  const QColor tone = e.parked ? s.error : s.onSurfaceVariant;
  h->addWidget(iconLabel(e.parked ? icons::warning : icons::schedule, metrics::kIconLarge, tone, card), 0,
               Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = makeLabel(entryTitle(e), FontSize::body, QFont::DemiBold, {}, card);
  title->setObjectName(QStringLiteral("pendingActionTitle"));
  title->setWordWrap(true);
  texts->addWidget(title);
  const QString since =
      translate("pendingActionSince").replace(QStringLiteral("{time}"), formatShortDateTime(e.action.createdAt));
  texts->addWidget(roleLabel(since, QStringLiteral("muted"), card));
  if (e.parked) {
    auto* why = makeLabel(translate(parkedErrorKey(*e.parked)), FontSize::small, QFont::Normal, s.error, card);
    why->setObjectName(QStringLiteral("pendingActionError"));
    why->setWordWrap(true);
    texts->addWidget(why);
  }
  h->addLayout(texts, 1);
  auto* buttons = new QVBoxLayout();
  buttons->setSpacing(6);
  auto* retry = AppButton::outlined(translate(e.parked ? "pendingActionRetry" : "pendingActionSendNow"), card);
  retry->setObjectName(QStringLiteral("pendingActionRetry"));
  retry->setLeadingGlyph(icons::replay);
  retry->setMinimumHeight(36);
  retry->setEnabled(canEdit);
  // The local button named retry hides the method of that name, so this-> is needed to reach it.
  connect(retry, &QAbstractButton::clicked, this, [this, index] { this->retry(index); });
  auto* drop = AppButton::outlined(translate("pendingActionDrop"), card);
  drop->setObjectName(QStringLiteral("pendingActionDrop"));
  drop->setLeadingGlyph(icons::deleteIcon);
  drop->setTextColor(s.error);
  drop->setBorderColor(withOpacity(s.error, 0.5));
  drop->setMinimumHeight(36);
  drop->setEnabled(canEdit);
  connect(drop, &QAbstractButton::clicked, this, [this, index] { askDrop(index); });
  buttons->addWidget(retry);
  buttons->addWidget(drop);
  h->addLayout(buttons);
  card->body()->addLayout(h);
  while (retryButtons_.size() <= index) retryButtons_.append(nullptr), dropButtons_.append(nullptr);
  // Rows are not built in index order, so the lists are first padded with nulls. With only entry 1
  // of three parked, the build order is 1, 0, 2: the first call grows both lists to two places,
  // the second fills place 0 and the third adds place 2.
  retryButtons_[index] = retry;
  dropButtons_[index] = drop;
  return card;
}

void PendingActionsScreen::retry(int row) {
  if (row < 0 || row >= entries_.size() || !env_.retry) return;
  const auto r = env_.retry(entries_.at(row));
  if (r.isFailure()) showErrorSnackBar(translate("pendingActionsActionFailed"));
  // Reloaded after a failure as well, so the page shows the queue as it now is.
  reload();
}

void PendingActionsScreen::askDrop(int row) {
  // confirm_ becomes null by itself when the dialog is destroyed; until then a second question is
  // not opened.
  if (row < 0 || row >= entries_.size() || confirm_) return;
  // Copied, because a reload while the question is open may replace entries_ or shift its rows;
  // the answer must apply to the change named in the question.
  const QueuedActionEntry entry = entries_.at(row);
  AppDialogOptions o;
  o.title = translate("pendingActionDropTitle");
  o.message = translate("pendingActionDropQuestion").replace(QStringLiteral("{name}"), entryTitle(entry));
  o.firstLabel = translate("cancel");
  o.secondLabel = translate("pendingActionDrop");
  const QColor danger = activeTheme().scheme.error;
  o.secondBackground = danger;
  o.secondBorder = danger;
  o.secondForeground = activeTheme().scheme.onError;
  QPointer<PendingActionsScreen> self(this);
  // The page may be gone by the time the question is answered, so only the dialog is closed in
  // that case and nothing is dropped.
  o.secondAction = [self, entry](AppDialog* dialog) {
    dialog->closeWith(true);
    if (self) self->dropNow(entry);
  };
  confirm_ = openAppDialog(o);
}

// Works on the entry it is given and not on a row, so it does not matter whether the list has
// changed since the question was asked.
void PendingActionsScreen::dropNow(const QueuedActionEntry& entry) {
  if (!env_.drop) return;
  const auto r = env_.drop(entry);
  if (r.isFailure())
    showErrorSnackBar(translate("pendingActionsActionFailed"));
  else
    showInfoSnackBar(translate("pendingActionDropped"));
  reload();
}

}  // namespace pos
