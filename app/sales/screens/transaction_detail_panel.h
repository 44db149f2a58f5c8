#pragma once
// The detail pane of the history on wide windows: the pinned (clicked) or
// previewed (hovered) sale or return as its receipt card, with print, share,
// documents, return and unpin. Each transaction is read once with its lines
// and kept until the app's data revision changes.

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

#include "data/entities/transaction.h"
#include "sales/screens/till_env.h"
#include "shell/selection/selection_notifier.h"

class QVBoxLayout;

namespace pos {

class AppButton;
class TransactionReceiptView;

using TransactionSelection = SelectionNotifier<Transaction, qint64>;

class TransactionDetailPanel : public QWidget {
  Q_OBJECT
 public:
  TransactionDetailPanel(TillEnv env, TransactionSelection* selection, std::function<QList<Transaction>()> transactions,
                         QWidget* parent = nullptr);

  bool isLoaded(qint64 id) const { return loaded_.contains(id); }
  int readCount() const { return reads_; }
  TransactionReceiptView* receipt() const { return receipt_; }
  AppButton* button(const QString& key) const;
  bool showsHint() const { return hint_ != nullptr; }
  bool showsFailure() const { return failure_ != nullptr; }

  void loadTransaction(qint64 id);
  void print(const Transaction& transaction);
  void share(const Transaction& transaction);
  void rebuild();

 private:
  TillEnv env_;
  QPointer<TransactionSelection> selection_;
  std::function<QList<Transaction>()> transactions_;
  QHash<qint64, Transaction> loaded_;
  QSet<qint64> loading_;
  // Ids whose read failed (a line that does not read): a sentence instead of
  // the card, read again once the data changes.
  QSet<qint64> failed_;
  int revision_ = 0;
  int reads_ = 0;
  bool printing_ = false;
  bool sharing_ = false;
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* hint_ = nullptr;
  QWidget* failure_ = nullptr;
  TransactionReceiptView* receipt_ = nullptr;
  QHash<QString, AppButton*> buttons_;
};

}  // namespace pos
