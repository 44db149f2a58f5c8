#pragma once
// The suppliers page ("/suppliers"): the list with its search and the total
// owed, the supplier account (beside the list on wide windows, a page of its
// own otherwise), the supplier editor, the delete confirmation and the
// supplier payment dialog.

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "data/entities/purchase.h"
#include "data/entities/supplier.h"
#include "shell/selection/selection_notifier.h"
#include "suppliers/screens/purchase_screen_env.h"
#include "suppliers/supplier_ledger.h"

class QLabel;
class QPainter;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pos {

class AppButton;
class AppTextField;
class IconView;
class EqualSplitLayout;
class PaintedList;
struct PaintedRowState;
class SegmentChoice;

using SupplierSelection = SelectionNotifier<Supplier, qint64>;

class SupplierEditorDialog : public QDialog {
  Q_OBJECT
 public:
  SupplierEditorDialog(PurchaseScreenEnv env, QString createdById, std::optional<Supplier> supplier,
                       std::optional<QString> initialName, QWidget* parent = nullptr);
  AppTextField* field(const QString& key) const;
  AppButton* saveButton() const { return save_; }
  QLabel* errorLabel() const { return error_; }
  bool legalExpanded() const { return legalExpanded_; }
  // The trimmed name it closed with (accepted), else none.
  std::optional<QString> savedName() const { return savedName_; }
  void save();

 protected:
  void reject() override;

 private:
  void setLegalExpanded(bool on);
  PurchaseScreenEnv env_;
  QString createdById_;
  std::optional<Supplier> supplier_;
  QHash<QString, AppTextField*> fields_;
  QWidget* legalBody_ = nullptr;
  QLabel* error_ = nullptr;
  AppButton* save_ = nullptr;
  AppButton* cancel_ = nullptr;
  bool legalExpanded_ = false;
  bool saving_ = false;
  std::optional<QString> savedName_;
};

struct SupplierPaymentResult {
  qint64 amount = 0;
  bool deleted = false;
  QString method;
  QString note;
};

class SupplierPaymentDialog : public QDialog {
  Q_OBJECT
 public:
  SupplierPaymentDialog(PurchaseScreenEnv env, const QString& supplierName, bool receive, qint64 proposed,
                        std::optional<Purchase> row, QWidget* parent = nullptr);
  AppTextField* amountField() const { return amount_; }
  AppTextField* noteField() const { return note_; }
  SegmentChoice* methodChoice() const { return method_; }
  AppButton* saveButton() const { return save_; }
  AppButton* deleteButton() const { return delete_; }
  QLabel* amountError() const { return amountError_; }
  std::optional<qint64> validAmount() const;
  const std::optional<SupplierPaymentResult>& result() const { return result_; }
  void submit();
  // After the confirmation: closes as a deletion.
  void closeDeleted();

 private:
  void follow();
  PurchaseScreenEnv env_;
  AppTextField* amount_ = nullptr;
  AppTextField* note_ = nullptr;
  QLabel* amountError_ = nullptr;
  SegmentChoice* method_ = nullptr;
  AppButton* save_ = nullptr;
  AppButton* delete_ = nullptr;
  std::optional<SupplierPaymentResult> result_;
};

// The proposed amount of a new payment: the amount that settles the balance
// when it lies on that button's side, else 0.
qint64 proposedPaymentAmount(qint64 balance, bool receive);

// The account of one supplier: header, balance, payments, recent movements.
class SupplierAccountView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRecentRows = 10;
  // Made whole at once; or, given the size it is shown at, in parts by
  // makeStep(), each in a turn of its own.
  SupplierAccountView(PurchaseScreenEnv env, Supplier supplier, std::function<void(const Supplier&)> edit,
                      std::function<void(const Supplier&, qint64 balance)> remove, QWidget* parent = nullptr,
                      QSize size = {});
  // Makes the next part; true once the view is whole.
  bool makeStep();
  bool isMade() const { return built_; }
  // The first read of its movements answered.
  bool rowsRead() const { return rowsRead_; }

 signals:
  void rowsCame();

 public:
  qint64 balance() const { return balance_; }
  QString movementsHeading() const;
  int movementTileCount() const;
  // The movements, painted; a click on one opens it. None before the first rows.
  PaintedList* movementList() const { return moves_; }
  AppButton* payButton() const { return pay_; }
  AppButton* receiveButton() const { return receive_; }
  QWidget* actionTile(const QString& key) const;
  void openPayment(bool receive);
  void openMovement(const Purchase& row);
  void call();
  void share();
  void newPurchase();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  // rebuild()'s parts in their order: the frame and the header; the balance
  // card and the payment buttons; the movements.
  void beginParts();
  void middleParts();
  void endParts();
  // The list's new answer: the supplier's newest rows read again.
  void follow();
  void readRows();
  // The rows' answer: the view is made again only when something it shows changed.
  void applyRows(const Result<QList<Purchase>>& rows);
  // The movements' heading and rows shown again, in place.
  void showRows();
  // The list's new sums for the supplier shown: its balance card made again, in place.
  void showLedger(const SupplierLedger& ledger);
  // The balance card's values, in place.
  void showBalance(qint64 count, qint64 total);
  // The parts rebuild() lays out, narrow or wide, each made in the parent it stays in.
  QWidget* headerCard(QWidget* parent);
  QWidget* balanceCard(qint64 count, qint64 total, QWidget* parent);
  QWidget* paymentButtons(QWidget* parent);
  QWidget* movementColumn(QWidget* parent);
  void makeMovementList();
  // A movement as it is painted: its row and the balance after it.
  struct MovementLine {
    Purchase row;
    qint64 after = 0;
  };
  int movementHeight(const QFont& font) const;
  QStringList movementTexts(int line) const;
  void paintMovement(QPainter& p, const PaintedRowState& st, int line) const;
  PurchaseScreenEnv env_;
  Supplier supplier_;
  std::function<void(const Supplier&)> edit_;
  std::function<void(const Supplier&, qint64)> remove_;
  QList<Purchase> rows_;  // the newest movements, kRecentRows at most
  bool rowsRead_ = false;  // no rows nor "no movements" before the first answer
  // What the view was last made from.
  std::optional<Supplier> builtSupplier_;
  SupplierLedger builtLedger_;
  qint64 movementCount_ = 0;
  qint64 balance_ = 0;
  bool wide_ = false;
  bool built_ = false;
  bool infoShown_ = false;
  bool stepping_ = false;  // made in parts, not whole yet
  int step_ = 0;
  // The frame the parts go in: one scroll area, or (wide) two side by side.
  struct Parts {
    QScrollArea* scroll = nullptr;
    QWidget* column = nullptr;
    QVBoxLayout* columnLayout = nullptr;
    QScrollArea* movesScroll = nullptr;  // wide only
    QWidget* moves = nullptr;
  };
  Parts parts_;
  QWidget* body_ = nullptr;
  AppButton* pay_ = nullptr;
  AppButton* receive_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* noMoves_ = nullptr;
  QHash<QString, QWidget*> tiles_;
  QList<MovementLine> lines_;  // what moves_ paints
  QDateTime linesNow_;         // "today" of the lines' dates
  PaintedList* moves_ = nullptr;  // made with the first rows
  QWidget* movesColumn_ = nullptr;
  QWidget* summary_ = nullptr;  // the balance card
  QLabel* balanceText_ = nullptr;
  QLabel* counts_ = nullptr;
  IconView* wallet_ = nullptr;
  QWidget* infoRows_ = nullptr;  // the "more" rows, when the supplier has some
  AppButton* more_ = nullptr;
};

class SuppliersScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSearchDelayMs = 350;
  // How long a made account waits, hidden, for its movements.
  static constexpr int kDetailRowsWaitMs = 200;
  explicit SuppliersScreen(PurchaseScreenEnv env, QWidget* parent = nullptr);
  ~SuppliersScreen() override;

  AppTextField* searchField() const { return search_; }
  QWidget* owedCard() const { return owed_; }
  QString owedText() const;
  // The suppliers listed, in their order.
  QList<Supplier> rows() const;
  QStringList rowBalanceTexts() const;
  // The list's rows, painted; a click on one opens its account.
  PaintedList* list() const { return list_; }
  bool isSplit() const;
  SupplierSelection* selection() const { return selection_; }
  // The account beside the list, once it is made.
  SupplierAccountView* detailView() const { return detailView_ && detailView_->isMade() ? detailView_ : nullptr; }
  SupplierAccountView* accountPage() const { return accountView_; }
  QString bodyMessage() const { return bodyMessage_; }
  AppButton* addButton() const { return add_; }

  void openSupplier(const Supplier& supplier);
  void openEditor(const std::optional<Supplier>& supplier);
  // Confirmation, then the deletion; done gets whether it was deleted.
  void deleteSupplier(const Supplier& supplier, qint64 balance, std::function<void(bool)> done = {});
  void closeAccountPage();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  // The account beside the list follows the pick, made in a later turn (makeDetail).
  void renderDetail();
  void makeDetail();
  void showDetailSoon();
  void showMessage(char16_t glyph, const QString& text, bool retry);
  // A row of the list: what it paints.
  struct ListedSupplier {
    Supplier supplier;
    qint64 balance = 0;
    bool operator==(const ListedSupplier&) const = default;
  };
  int rowHeight(const QFont& font, int row) const;
  QStringList rowTexts(int row) const;
  void paintRow(QPainter& p, const PaintedRowState& st, int row) const;
  // The list and the account are made once the page is shown: made before,
  // while the page was not yet in its window, they were made at the default
  // width and again at the page's, and each widget was styled twice.
  bool shownOnce_ = false;
  bool listPainted_ = false;       // the list's first paint is over
  bool detailAfterPaint_ = false;  // the account waits for it
  PurchaseScreenEnv env_;
  SupplierSelection* selection_;
  QTimer debounce_;
  QTimer detailTimer_;  // makes the account beside the list (makeDetail)
  QTimer detailShow_;   // shows it in the turn after
  QStackedWidget* pages_ = nullptr;
  EqualSplitLayout* split_ = nullptr;
  AppTextField* search_ = nullptr;
  AppButton* add_ = nullptr;
  QWidget* owed_ = nullptr;
  QLabel* owedValue_ = nullptr;
  QStackedWidget* listStack_ = nullptr;  // the list, or the message in its place
  PaintedList* list_ = nullptr;
  QWidget* message_ = nullptr;
  QVBoxLayout* messageLayout_ = nullptr;
  QString messageShown_;  // what message_ holds, so that it is made once
  QList<ListedSupplier> listed_;
  QString bodyMessage_;
  QVBoxLayout* detailLayout_ = nullptr;
  QPointer<SupplierAccountView> detailView_;
  std::optional<qint64> detailId_;
  QWidget* accountPage_ = nullptr;
  QVBoxLayout* accountLayout_ = nullptr;
  QPointer<SupplierAccountView> accountView_;
};

// "today HH:mm", "d MMMM at HH:mm" or "d MMMM y at HH:mm"; empty when it does not parse.
QString supplierMovementDateText(const std::optional<QString>& createdAt, const QDateTime& now);
// The "tel:" link of a phone (none for a blank phone).
std::optional<QUrl> supplierPhoneUrl(const std::optional<QString>& phone);

}  // namespace pos
