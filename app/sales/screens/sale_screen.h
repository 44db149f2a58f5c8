#pragma once
// The retail till ("/home"): the open carts as tabs, the lines and totals of
// the active cart, the product picker beside the cart from 1000 pixels of
// width (a search bar that opens the picker sheet below that), a keyboard
// scanner, F2 (search), F9 (checkout) and F10 (quick cash sale). Every
// change goes through the carts controller.

#include <QColor>
#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "catalog/screens/product_picker_panel.h"
#include "sales/sale_cart.h"
#include "sales/screens/till_env.h"
#include "sales/till_scans.h"

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class QToolButton;

namespace pos {

class AppButton;
class CartLinesView;
class ProductPickerPanel;

// The name shown for a cart: "Cart 2" becomes the translated word and 2.
QString cartLabel(const SaleCart& cart);

// The keystrokes of a keyboard-wedge scanner: characters less than 100 ms
// apart fill the buffer; Enter, line feed or Tab submit 4 or more of them;
// 150 ms without a key submit too. The same code again within a second is
// dropped. The gap between two keys is that of their own timestamps when
// both have one: keys that queued up while the till was busy arrive late
// and together, yet belong to one scan.
class ScannerKeyBuffer : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kKeyGapMicros = 100000;
  static constexpr qint64 kRepeatMicros = 999999;
  static constexpr int kIdleMs = 150;
  static constexpr int kMinLength = 4;
  // How late the idle timer may fire before the till counts as having been busy.
  static constexpr int kLateMs = 15;

  ScannerKeyBuffer(std::function<qint64()> nowMicros, std::function<void(const QString&)> submit,
                   QObject* parent = nullptr);
  // One character code; `stampMs` is the key event's own time (0: none).
  // True when it submitted a code.
  bool onKey(int code, quint64 stampMs = 0);
  void reset();
  QString buffer() const { return buffer_; }
  // Called before the second character of a scan goes in.
  std::function<void()> onScanContinues;
  // The code that submit() took last, even when dropped.
  QString lastSubmitted() const { return lastCode_; }

 private:
  void submitBuffer();
  void idle();
  std::function<qint64()> now_;
  std::function<void(const QString&)> submit_;
  QString buffer_;
  qint64 lastKeyAt_ = -1;
  quint64 lastStampMs_ = 0;
  QString lastCode_;
  qint64 lastCodeAt_ = -1;
  QTimer idle_;
  // Real time since the last key, for an idle timer that fired late.
  QElapsedTimer sinceKey_;
};

// One tab of the open carts. Its cart icon, name and line-count badge are
// painted by the tab itself, which has one child, its close button: the till
// opens within a frame, and a tab made again at a cart's change costs little.
class OpenCartTab : public QFrame {
  Q_OBJECT
 public:
  OpenCartTab(const QString& label, int lineCount, bool active, int labelWidth, QWidget* parent = nullptr);
  QToolButton* closeButton() const { return close_; }
  QString label() const { return label_; }
  bool isActive() const { return active_; }
  int lineCount() const { return lineCount_; }
  int labelWidth() const { return labelWidth_; }
  // The name as painted (elided to the tab's width) and the badge's text
  // (empty when the cart has no line, and no badge is painted).
  QString shownLabel() const { return shownLabel_; }
  QString badgeText() const { return lineCount_ > 0 ? QString::number(lineCount_) : QString(); }
  // The badge follows the cart's line count; the rest of the tab stays.
  void setLineCount(int lineCount);

 signals:
  void clicked();
  void closeRequested();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void measure();
  int badgeWidth() const;

  QString label_;
  QString shownLabel_;
  bool active_;
  int labelWidth_;
  int lineCount_ = 0;
  QFont labelFont_, badgeFont_;
  QSpacerItem* content_ = nullptr;  // where the icon, name and badge are painted
  QToolButton* close_;
};

class CartTabsBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 48;
  CartTabsBar(QWidget* parent = nullptr);
  void setCarts(const QList<SaleCart>& carts, qint64 activeId, bool wideWindow);
  QList<OpenCartTab*> tabs() const { return tabs_; }
  QToolButton* newCartButton() const { return add_; }

 signals:
  void selectRequested(qint64 cartId);
  void closeRequested(qint64 cartId);
  void newCartRequested();

 private:
  QScrollArea* scroll_;
  QWidget* strip_;
  QHBoxLayout* row_;
  QToolButton* add_;
  QList<OpenCartTab*> tabs_;
  QList<qint64> tabIds_;
  qint64 activeId_ = -1;
};

class SaleScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 1000;
  // A wide till turns narrow only this far below kWideWidth.
  static constexpr int kWideMargin = 40;
  explicit SaleScreen(TillEnv env, QWidget* parent = nullptr);
  ~SaleScreen() override;

  SaleCartsController& carts() { return *env_.carts; }
  bool isWide() const { return wide_; }
  bool isInFront() const;
  // Made a turn after the till, before it is first drawn; made now when asked.
  CartTabsBar* tabsBar() {
    ensureTabs();
    return tabs_;
  }
  CartLinesView* linesView() const { return lines_; }
  // The picker beside the cart, made now when it was not yet (it is made a
  // turn after the screen, when the till is wide).
  ProductPickerPanel* pickerPanel();
  // The narrow till's search bar; null until the till is first narrow.
  QWidget* searchBar() const { return searchBar_; }
  AppButton* quickSaleButton() const { return quick_; }
  AppButton* paymentButton() const { return pay_; }
  QToolButton* removeAllButton() const { return removeAll_; }
  QToolButton* clearAllButton() const { return clearAll_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* summaryLabel() const { return summary_; }
  // Null until a user who may not sell has the till.
  QLabel* noSellNotice() const { return noSell_; }
  ScannerKeyBuffer& scanner() { return *scanner_; }
  // The scans not yet in the cart (their lookup is out).
  int scansWaiting() const { return scans_ ? scans_->waiting() : 0; }
  // Whether a till of this process has drawn its first line, tab and bar
  // out of sight (once, a moment after it was shown and left idle).
  static bool firstLinePrepared();
  QString altDigits() const { return altDigits_; }

  // The actions of the screen.
  void openCheckout();
  void quickCashSale();
  void scanBarcode();
  void scanCode(const QString& code);
  void confirmRemoveCart(qint64 cartId);
  void confirmClearAllCarts();
  void editLine(int position);
  void showProductPickerSheet();
  void resetScanner();
  // The screen's key handling; true when the key was consumed.
  bool handleKey(QKeyEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The screen draws nothing of its focus: QWidget's own handlers would
  // repaint all of it, every child included, each time a scan takes the
  // focus from it.
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void openCheckoutNow();
  void confirmRemoveCartNow(qint64 cartId);
  void confirmClearAllCartsNow();
  void render();
  void applyLayout();
  void ensurePicker();
  void queuePicker();
  void prepareFirstLineLater();
  void prepareFirstLine();
  void ensureSearchBar();
  void ensureTabs();
  void showNoSellNotice(bool shown);
  bool wantsWide() const;
  QWidget* buildRow(int position);
  bool addFromPicker(const Product& product);
  // The picker's Enter with a code, looked up in the order of the scans.
  bool addCodeFromPicker(const QString& code, std::function<void(std::optional<bool> added)> done);
  SaleFlowUi& ui();
  TillScans& scans();

  TillEnv env_;
  std::unique_ptr<SaleFlowUi> ui_;
  // After ui_: it answers through it.
  std::unique_ptr<TillScans> scans_;
  std::unique_ptr<ScannerKeyBuffer> scanner_;
  QString altDigits_;
  bool wide_ = false;
  bool layoutDecided_ = false;
  bool layoutQueued_ = false;
  // The key event last handled and the widget it was handled at: the same
  // event then reaches that widget's parents when ignored. A new event may
  // take the freed one's address; it is new when it does not travel upwards.
  const QEvent* lastEvent_ = nullptr;
  QPointer<QWidget> lastEventAt_;
  int lastEventType_ = 0;
  int lastEventKey_ = 0;
  bool lastEventResult_ = false;

  QHBoxLayout* body_ = nullptr;
  QWidget* cartPanel_ = nullptr;
  QWidget* divider_ = nullptr;
  CartTabsBar* tabs_ = nullptr;
  QHBoxLayout* top_ = nullptr;
  QToolButton* removeAll_ = nullptr;
  QToolButton* clearAll_ = nullptr;
  CartLinesView* lines_ = nullptr;
  QWidget* searchBar_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* total_ = nullptr;
  QColor totalColour_;
  QLabel* noSell_ = nullptr;
  QVBoxLayout* figures_ = nullptr;
  AppButton* quick_ = nullptr;
  AppButton* pay_ = nullptr;
  QWidget* footerButtons_ = nullptr;
  QPointer<ProductPickerPanel> picker_;
  QWidget* pickerSlot_ = nullptr;  // the picker's place until it is made
  // The lines the rows show, to keep the rows of unchanged lines.
  QList<OrderedProduct> shownLines_;
};

}  // namespace pos
