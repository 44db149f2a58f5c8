#pragma once
// The wholesale screen ("/wholesale"): one tab per open invoice, the
// invoice's customer and price level, its lines counted in pieces and shown
// in cartons and pieces, and the checkout panel from which it is sold. The
// product picker stands beside the lines from 1000 pixels of width. F2 goes
// to the picker's search, Ctrl+S sells, Ctrl+P sells and prints.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "catalog/screens/product_picker_panel.h"
#include "sales/screens/till_env.h"
#include "sales/wholesale_invoices.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace pos {

class AppButton;
class CartLinesView;
class ProductPickerPanel;
class TillScans;
class WholesaleInvoiceTab;

// The tab label: the customer's trimmed name, else "wholesaleInvoiceTab" and the id.
QString wholesaleInvoiceTabLabel(const WholesaleInvoice& invoice);
// "• name\n   wholesaleRequested: n   wholesaleAvailable: m".
QString formatStockShortageLine(const StockShortage& shortage);

class WholesaleScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 1000;
  explicit WholesaleScreen(TillEnv env, QWidget* parent = nullptr);
  ~WholesaleScreen() override;

  WholesaleInvoicesController& invoices() { return *env_.invoices; }
  bool isWide() const { return wide_; }
  QList<WholesaleInvoiceTab*> tabs() const { return tabs_; }
  QToolButton* newInvoiceButton() const { return newInvoice_; }
  CartLinesView* linesView() const { return lines_; }
  ProductPickerPanel* pickerPanel() const { return picker_; }
  QLineEdit* customerSearchField() const { return customerSearch_; }
  QWidget* customerWarning() const { return warning_; }
  QLineEdit* paidField() const { return paid_; }
  QLineEdit* noteField() const { return note_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* totalLabel() const { return total_; }
  AppButton* sellButton() const { return sell_; }
  AppButton* sellAndPrintButton() const { return sellPrint_; }
  AppButton* levelButton(PriceLevel level) const;
  QList<QAbstractButton*> customerResultRows() const { return resultRows_; }

  void requestClose(qint64 invoiceId);
  void editLine(qint64 lineId);
  void sell(bool print);
  void scanBarcode();
  void showAddProducts();
  void addCustomer();
  void requestScanFieldFocus();
  // Codes scanned or entered in the picker whose lookup has not been applied yet.
  int scansWaiting() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void addScannedCode(const QString& code);
  // The code looked up in place (no lookup in the scans' order).
  void addScannedCodeNow(const QString& code);
  void applyScannedCode(const QString& code, const Result<std::optional<Product>>& found);
  bool addCodeFromPicker(const QString& code, std::function<void(std::optional<bool> added)> done);
  void requestCloseNow(qint64 invoiceId);
  void sellNow(bool print);
  TillScans& scans();
  // True, telling the person to wait, while a sale of the invoices is written.
  bool heldWhileSaving();
  bool addPicked(const Product& product);
  void render();
  void renderTabs();
  void renderHeader();
  void renderPanel();
  void syncFields();
  void applyLayout();
  // The page's parts, built once by the constructor.
  QHBoxLayout* buildTabBar();
  QWidget* buildHeader();
  QWidget* buildEmptyView();
  QWidget* buildCheckoutPanel();
  ProductPickerPanel* buildPicker();
  QWidget* buildRow(int position);
  SaleFlowUi& ui();

  TillEnv env_;
  std::unique_ptr<SaleFlowUi> ui_;
  // Scans and what must come after them (a sale, another invoice) in order.
  std::unique_ptr<TillScans> scans_;
  bool wide_ = false;
  bool decided_ = false;
  qint64 shownInvoiceId_ = -1;
  std::optional<qint64> shownPaid_;
  QString shownNote_;
  std::pair<qint64, int> tabsKey_{-1, -1};

  QWidget* main_ = nullptr;
  QWidget* divider_ = nullptr;
  QScrollArea* tabScroll_ = nullptr;
  QWidget* tabStrip_ = nullptr;
  QHBoxLayout* tabRow_ = nullptr;
  QList<WholesaleInvoiceTab*> tabs_;
  QToolButton* newInvoice_ = nullptr;
  QToolButton* scan_ = nullptr;
  QWidget* header_ = nullptr;
  QVBoxLayout* headerLayout_ = nullptr;
  QWidget* pickerBox_ = nullptr;
  QLineEdit* customerSearch_ = nullptr;
  QWidget* resultBox_ = nullptr;
  QVBoxLayout* resultLayout_ = nullptr;
  QList<QAbstractButton*> resultRows_;
  QWidget* customerCard_ = nullptr;
  QWidget* levelChoice_ = nullptr;
  QList<AppButton*> levels_;
  QWidget* warning_ = nullptr;
  QTimer searchTimer_;
  CartLinesView* lines_ = nullptr;
  QLineEdit* paid_ = nullptr;
  QList<AppButton*> methods_;
  QLineEdit* note_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* noSell_ = nullptr;
  AppButton* sellPrint_ = nullptr;
  AppButton* sell_ = nullptr;
  QToolButton* addProducts_ = nullptr;
  QWidget* panel_ = nullptr;
  QPointer<ProductPickerPanel> picker_;
};

}  // namespace pos
