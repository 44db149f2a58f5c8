#pragma once
// What the till's screens are given: the app-wide carts and wholesale
// invoices, the history holder, the product picker's catalog env, the
// customers list, navigation, printing, sharing, the scan sound and a clock.
// The running program fills it from the app scope (tillEnv); tests give
// their own. UI thread only.
//
//   TillEnv env = tillEnv(scope);
//   auto* screen = new SaleScreen(env);

#include <QImage>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "catalog/screens/barcode_source.h"
#include "catalog/screens/catalog_scope.h"
#include "data/entities/transaction.h"
#include "sales/sale_flows.h"
#include "sales/sales_services.h"
#include "users/session_state.h"

class QColor;
class QDialog;
class QHBoxLayout;
class QWidget;

namespace pos {

class ReadWorker;

class ActivityListNotifier;
class AppScope;
class CustomersNotifier;
class PrinterService;
class SaleCartsController;
class WholesaleInvoicesController;
struct AppDialogOptions;
struct ReceiptStoreInfo;
struct ReceiptViewData;

enum class ReceiptChoice { thermal, a4 };

struct TillEnv {
  SaleCartsController* carts = nullptr;
  WholesaleInvoicesController* invoices = nullptr;
  ActivityListNotifier* activity = nullptr;
  CustomersNotifier* customers = nullptr;  // null: no add-customer buttons
  CatalogScreenEnv catalog;                // the product picker panel's
  std::function<SessionState()> session;
  // Calls `react` on every session change while `receiver` lives.
  std::function<void(QObject* receiver, std::function<void()> react)> onSessionChanged;

  // Navigation: replace the stack, push a page, close the top page.
  std::function<void(const QString&)> go;
  std::function<void(const QString&)> push;
  std::function<void()> pop;
  // The router shows exactly "/home" with nothing pushed over it.
  std::function<bool()> atSaleRoute;

  // Microseconds on a monotonic clock (the scanner's timing).
  std::function<qint64()> nowMicros;

  // The dialogs and message bars of the sale flows, for a screen.
  std::function<std::unique_ptr<SaleFlowUi>(QWidget* screen)> makeUi;
  // A question with "cancel" and the confirm label, opened without waiting;
  // answer(true) when confirmed. A screen's answer checks the screen is
  // still there.
  std::function<void(const QString& title, const QString& message, const QString& confirmLabel,
                     std::function<void(bool yes)> answer)>
      confirm;
  // Opens a dialog of a screen, window-modal and without waiting; the screen
  // reads its outcome from the dialog's signals (tests answer it instead).
  std::function<void(QDialog*)> runDialog;
  // Message bars (texts already translated).
  std::function<void(const QString&)> info;
  std::function<void(const QString&)> error;
  // The typed-barcode dialog, answering when closed; none when cancelled.
  std::function<void(std::function<void(std::optional<QString> code)> answer)> askBarcode;
  // Thermal receipt or A4 after a sale; none when cancelled.
  // Asks small receipt or A4 without waiting: answer(none) when closed without a choice.
  std::function<void(const Transaction& sale, std::function<void(std::optional<ReceiptChoice>)> answer)>
      askReceiptChoice;
  // Prints a stored sale or return; done gets the failure text, or none.
  std::function<void(const Transaction&, bool afterCheckout, std::function<void(std::optional<QString>)> done)>
      printThermal;
  std::function<void(const Transaction&)> printA4;
  // The store header of receipts and the receipt preview's texts.
  std::function<ReceiptStoreInfo()> storeInfo;
  std::function<ReceiptViewData(const ReceiptViewData&)> completePreview;
  // Shares a receipt picture with a title and a text.
  std::function<Result<Unit>(QWidget& receipt, const QString& fileName, const QString& title, const QString& text)>
      shareReceipt;
  // The camera of the camera scan page, and its success sound.
  BarcodeSourceFactory barcodeSources;
  std::function<void()> playScanSound;
  // The app-wide data revision and its change signal's sender (for caches).
  std::function<int()> dataRevision;
  QPointer<QObject> revisionSource;
  // Long reads off the UI thread (the checkout's customer suggestions); null:
  // they run in place through the sales services.
  std::shared_ptr<ReadWorker> reads;

  SessionState currentSession() const { return session ? session() : SessionState::signedOut(); }
  bool hasPermission(LocalPermission p) const { return currentSession().hasPermission(p); }
  // The check that shows "noPermission" itself.
  bool requirePermission(LocalPermission p) const;
  // Owners, and every user of a cloud store, may sell beyond stock.
  bool hasOwnerRights() const;
  qint64 now() const;
};

// The objects of the till in one root scope, made on first use.
struct TillServices {
  SalesServices sales;
  std::unique_ptr<SaleCartsController> carts;
  std::unique_ptr<WholesaleInvoicesController> invoices;
  std::unique_ptr<ActivityListNotifier> activity;
  ~TillServices();
};
TillServices& tillServices(AppScope& scope);
// The env of the running program.
TillEnv tillEnv(AppScope& scope);

// A till page's top bar: the back arrow, which leaves the page through the
// env's pop, at its start.
QHBoxLayout* tillBackBar(const TillEnv& env, const QColor& arrowColor, QWidget* page);

// The dialogs and message bars of the running program for one screen.
class TillFlowUi : public SaleFlowUi {
 public:
  TillFlowUi(const TillEnv& env, QWidget* screen);
  bool hasOwnerRights() const override;
  bool stillShown() const override;
  void confirmSellAnyway(const QString& title, const QString& body, std::function<void(bool)> answer) override;
  void showNotice(const QString& title, const QString& body) override;
  void showErrorBar(const QString& text) override;
  void showInfoBar(const QString& text) override;
  void showErrorDialog(const QString& text) override;
  void confirmPriceIssues(const QList<PriceIssue>& issues, bool anyUserMayConfirm,
                          std::function<void(bool)> answer) override;
  void showProductNotFound(const QString& code) override;
  void runWithProgress(const std::function<void()>& work) override;
  QObject* answerContext() const override { return screen_.data(); }

 private:
  // Answers go through the screen: none once it is gone.
  void ask(const AppDialogOptions& options, std::function<void(bool)> answer);
  TillEnv env_;
  QPointer<QWidget> screen_;
};

// "/products/product-create?barcode=" and the code as a URI component.
QString productCreateLocation(const QString& code);

// After a sale with print: asks small receipt or A4 and prints, once the
// handler that sold has returned (the receipt question runs its own event
// loop, which must never run inside a key or click handler of a page that may
// go meanwhile). Holds copies of the env and the sale only.
void askReceiptAndPrintLater(const TillEnv& env, const Transaction& sale);

}  // namespace pos
