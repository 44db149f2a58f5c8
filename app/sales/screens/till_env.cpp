#include "sales/screens/till_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include "catalog/product_images.h"
#include "catalog/product_repository.h"
#include "catalog/screens/category_dialogs.h"
#include "catalog/screens/price_guard_dialog.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/wiring/product_images_wiring.h"
#include "cloud/queued_action_repository_impl.h"
#include "cloud/wiring/cloud_wiring.h"
#include "customers/screens/customer_scope.h"
#include "data/db/app_database.h"
#include "data/db/read_worker.h"
#include "data/platform/app_context.h"
#include "data/platform/log.h"
#include "data/platform/preferences_store.h"
#include "data/platform/threads.h"
#include "documents/document_build_service.h"
#include "documents/document_local_data_source.h"
#include "documents/screens/document_images.h"
#include "documents/screens/documents_screen.h"
#include "printing/printer_plugin_client.h"
#include "printing/printer_service.h"
#include "printing/receipt_view_data.h"
#include "printing/screens/printing_scope.h"
#include "printing/screens/receipt_image_share.h"
#include "printing/transaction_print_service.h"
#include "sales/document_number_service.h"
#include "sales/sale_carts_controller.h"
#include "sales/sale_writer.h"
#include "sales/screens/activity_links.h"
#include "sales/screens/activity_list_notifier.h"
#include "sales/screens/scan_sound.h"
#include "sales/screens/till_printing.h"
#include "sales/transaction_local_data_source.h"
#include "sales/transaction_repository.h"
#include "sales/wholesale_invoices.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "shell/network/network_monitor.h"
#include "shell/router/app_router.h"
#include "shell/scope/app_scope.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"
#include "users/log_contexts.h"
#include "users/permissions.h"
#include "users/wiring/users_wiring.h"

namespace pos {

namespace {
// A sales history reload that failed on the read worker is tried again there
// after kHistoryRetryMs, then twice that, up to kHistoryReadTries reads.
constexpr int kHistoryReadTries = 3;
constexpr int kHistoryRetryMs = 500;

// A page of the history's sales, read on the read worker as the repository
// reads it for the list, a slice at a time.
QList<Transaction> historySalesPage(ReadContext& context, const ListQuery& q) {
  TransactionLocalDataSource local(context.db());
  return readTransactionsInSlices(local, context.db(), q, TransactionLocalDataSource::UnreadableLines::leaveOut);
}
}  // namespace

bool TillEnv::requirePermission(LocalPermission p) const {
  return pos::requirePermission(currentSession(), p, [this](const QString& key) {
    if (error) error(translate(key));
  });
}

bool TillEnv::hasOwnerRights() const {
  const SessionState s = currentSession();
  return s.mode == AppMode::cloud || s.isOwner();
}

qint64 TillEnv::now() const {
  if (nowMicros) return nowMicros();
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.nsecsElapsed() / 1000;
}

QString productCreateLocation(const QString& code) {
  return QStringLiteral("/products/product-create?barcode=") + QString::fromUtf8(QUrl::toPercentEncoding(code));
}

TillServices::~TillServices() = default;

namespace {

// A shared pointer that does not own (the scope owns the object).
template <typename T>
std::shared_ptr<T> borrowed(T* object) {
  return std::shared_ptr<T>(object, [](T*) {});
}

PrinterService& scopePrinter(AppScope& scope) { return *printingServices(scope).printer; }

}  // namespace

TillServices& tillServices(AppScope& scope) {
  auto services = scope.provide<TillServices>([](AppScope& s) {
    auto made = std::make_shared<TillServices>();
    AppScope* sp = &s;
    CatalogServices& catalog = catalogServices(s);
    CustomerServices& customers = customerServices(s);
    const CloudGate gate = cloudGate(s);
    auto local = std::make_shared<TransactionLocalDataSource>(s.database());
    // A large file of an older copy gets the receipt counter's index and the
    // history's off the UI thread; the numbers are read by text until the
    // counter's is there.
    TransactionLocalDataSource::buildIndexesLater(
        s.database(), &s, [weak = std::weak_ptr<TransactionLocalDataSource>(local)](bool) {
          if (auto l = weak.lock()) l->recheckReceiptCounterIndex();
        });
    auto repo = std::make_shared<TransactionRepositoryImpl>(gate, local);
    SalesServices& sales = made->sales;
    sales.session = [sp] { return sp->session().state(); };
    sales.transactions = repo;
    if (!s.database().filePath().isEmpty())
      sales.saleWriter = std::make_shared<SaleWriter>(s.database().filePath(), gate.clock);
    sales.numbers = std::make_shared<DocumentNumberService>(
        repo, DeviceCodeSource::fromSession(s.preferencesPtr(), usersServices(s).sessionStore,
                                            [sp] { return cloudServices(*sp).store; }));
    sales.getProduct = productLookupOf(catalog.products);
    sales.findByBarcode = barcodeLookupOf(catalog.products);
    // A scan's read waits on the disk of a large store off the UI thread.
    if (!s.database().filePath().isEmpty())
      sales.findByBarcodeLater = barcodeLookupLaterOf(s.lookupWorker(), catalog.products);
    sales.searchProducts = productSearchOf(catalog.products);
    auto accounts = borrowed(customers.accounts.get());
    auto customerRepo = borrowed(customers.customers.get());
    sales.updateCustomerAccount = customerAccountUpdaterOf(accounts);
    sales.customerBalance = customerBalanceReaderOf(accounts);
    sales.searchCustomers = customerSearchOf(customerRepo);
    sales.getCustomer = customerLookupOf(customerRepo);
    CustomersNotifier* customerList = customers.customersNotifier.get();
    sales.lastCreatedCustomerId = [customerList] { return customerList->lastCreatedCustomerId(); };
    ProductListNotifier* products = catalog.productList.get();
    sales.reloadProducts = [products] { products->refresh(); };
    sales.reloadCustomers = [customerList] { customerList->refresh(); };
    sales.refreshStockViews = [sp] { refreshStockViews(*sp); };
    TillServices* raw = made.get();
    sales.refreshRetailCartPrices = [raw] {
      if (raw->carts) raw->carts->scheduleRefreshPrices();
    };
    made->carts = std::make_unique<SaleCartsController>(sales, s.preferencesPtr());
    made->invoices = std::make_unique<WholesaleInvoicesController>(sales, s.preferencesPtr());
    ActivitySources sources;
    sources.ownerId = [sp] { return currentUserId(*sp); };
    sources.transactions = [repo](const ListQuery& q) { return GetTransactions(repo).call(q); };
    // The history reloads when the drawer's or the purchases' cloud rows are merged after it read.
    auto history = std::make_shared<QPointer<ActivityListNotifier>>();
    auto reloadHistory = [history] {
      if (*history) (*history)->load();
    };
    sources.cashMovements = [sp, history, reloadHistory](const QString& owner) {
      return readActivityCashMovements(*sp, owner, history->data(), reloadHistory);
    };
    // A year's movements are read, and their times too, off the UI thread.
    sources.cashMovementsLater = [sp, history, reloadHistory](const QString& owner,
                                                              std::function<void(Result<QList<ActivityEntry>>)> reply) {
      readActivityCashEntriesLater(*sp, owner, history->data(), reloadHistory, std::move(reply));
    };
    sources.purchases = [sp, history, reloadHistory](const QString& owner, const std::optional<QString>& search) {
      return readActivityPurchases(*sp, owner, search, history->data(), reloadHistory);
    };
    // A year's purchases are read off the UI thread, the pages shown only.
    sources.purchasePagesLater = [sp, history, reloadHistory](const QString& owner,
                                                              const std::optional<QString>& search,
                                                              const ActivityPurchasePageQuery& page,
                                                              std::function<void(Result<ActivityPurchasePage>)> reply) {
      readActivityPurchasePagesLater(*sp, owner, search, page, history->data(), reloadHistory, std::move(reply));
    };
    // So are its pages of sales: a busy shop's day is thousands of them.
    sources.transactionsLater = [sp, repo, history](const ListQuery& q,
                                                    std::function<void(Result<ActivitySalesPage>)> reply) {
      // The cloud is asked for its newest page only: a reload's first page
      // reaches as far down as the list is shown.
      ListQuery newest = q;
      newest.limit = std::min(q.limit, ActivityListNotifier::kPageSize);
      repo->refreshFromCloud(newest);
      sp->readWorker()->run(
          history->data(), QStringLiteral("historySales"),
          [q](ReadContext& context) { return activitySalesPage(historySalesPage(context, q)); }, std::move(reply));
    };
    // A busy day shown in part has its total summed there too.
    sources.daySalesTotalLater = [sp, history](const ActivityDayTotalQuery& q,
                                               std::function<void(Result<qint64>)> reply) {
      sp->readWorker()->run(
          history->data(), QStringLiteral("historyDayTotal"),
          [q](ReadContext& context) { return activityDaySalesTotal(context.db(), q); }, std::move(reply));
    };
    // Its list is made from the rows read on the work pool: a year's day is
    // thousands of entries, and the UI thread only swaps the list in.
    sources.buildLater = [history](std::function<void()> work, std::function<void()> done) {
      auto run = runOnWorkPool(std::move(work));
      if (done && *history) (void)thenWhileAlive(std::move(run), history->data(), std::move(done));
    };
    sources.salesReadTries = kHistoryReadTries;
    sources.salesRetryMs = kHistoryRetryMs;
    made->activity = std::make_unique<ActivityListNotifier>(sources);
    *history = made->activity.get();

    const auto follow = [raw](const SessionState& state) {
      const auto id = state.user ? std::optional<QString>(state.user->id) : std::nullopt;
      if (raw->carts->accountId() != id) raw->carts->setAccount(id);
      raw->invoices->setAccount(id);
    };
    follow(s.session().state());
    QObject::connect(&s.session(), &SessionHolder::changed, raw->carts.get(), [raw, follow](const SessionState& st) {
      const auto id = st.user ? std::optional<QString>(st.user->id) : std::nullopt;
      if (raw->carts->accountId() != id) follow(st);
    });
    QObject::connect(&s, &AppScope::dataRevisionChanged, raw->carts.get(), [raw] {
      raw->carts->onDataChanged();
      raw->invoices->refreshProducts();
    });
    // An account a cloud read brought in shows on the invoices of its customer.
    accounts->listenCloud(raw->invoices.get(), [raw] { raw->invoices->refreshBalances(); });
    catalog.refreshProductDependents = [raw] {
      raw->carts->scheduleRefreshPrices();
      raw->invoices->refreshProducts();
    };
    // Labels go to the receipt printer the shop chose, like receipts.
    catalog.sendLabel = [sp](const QByteArray& bytes, std::function<void(bool, QString)> done) {
      printingServices(*sp).printer->printBytes(bytes, [done](Result<Unit> r) {
        done(r.isSuccess(),
             r.isSuccess() ? QString() : failureSentence(r.error(), "printFailed", QStringLiteral("label print")));
      });
    };
    ActivityListNotifier* activity = made->activity.get();
    // After another device's changes the first page, as long as the list,
    // is read on the read worker: the day's sales are not read again on the
    // UI thread at every push.
    // A read that fails there (the file busy past the worker's own retries)
    // leaves the list as shown and is made again there a little later, a few
    // times at most; never on the UI thread, where it would stall the till.
    auto reloadOnWorker = std::make_shared<std::function<void(int)>>();
    *reloadOnWorker = [activity, sp, again = std::weak_ptr<std::function<void(int)>>(reloadOnWorker)](int attempt) {
      const std::optional<ListQuery> first = activity->firstSalesQuery();
      if (!first) return activity->load();
      sp->readWorker()->run(
          activity, QStringLiteral("historyFirstPage"),
          [q = *first](ReadContext& context) { return activitySalesPage(historySalesPage(context, q)); },
          [activity, again, attempt, q = *first](Result<ActivitySalesPage> rows) {
            if (rows.isSuccess()) return activity->loadWithFirstPage(q, std::move(rows));
            logDatabaseFailure(QStringLiteral("Sales history reload"), rows.error());
            const auto retry = again.lock();
            if (!retry || attempt >= kHistoryReadTries) return;
            QTimer::singleShot(kHistoryRetryMs * attempt, activity, [retry, attempt] { (*retry)(attempt + 1); });
          });
    };
    s.registerReloadable(QStringLiteral("salesHistory"), activity, [activity] { activity->load(); },
                         [reloadOnWorker] { (*reloadOnWorker)(1); });
    // Sales the cloud had and this device had not show once they are merged.
    repo->listenCloud(activity, [activity] { activity->load(); });
    return made;
  });
  return *services;
}

QHBoxLayout* tillBackBar(const TillEnv& env, const QColor& arrowColor, QWidget* page) {
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(12, 8, 12, 8);
  auto* back = iconButton(icons::arrowBack, translate(QStringLiteral("back")), arrowColor, 22, page);
  QObject::connect(back, &QToolButton::clicked, page, [pop = env.pop] {
    if (pop) pop();
  });
  bar->addWidget(back);
  return bar;
}

TillEnv tillEnv(AppScope& scope) {
  TillServices& till = tillServices(scope);
  TillEnv env;
  env.carts = till.carts.get();
  env.invoices = till.invoices.get();
  env.activity = till.activity.get();
  env.customers = customerServices(scope).customersNotifier.get();
  env.catalog = catalogScreenEnv(scope);
  AppScope* sp = &scope;
  env.session = [sp] { return sp->session().state(); };
  env.reads = scope.readWorker();
  env.onSessionChanged = [sp](QObject* receiver, std::function<void()> react) {
    QObject::connect(&sp->session(), &SessionHolder::changed, receiver, [react] { react(); });
  };
  env.go = [sp](const QString& l) {
    if (sp->hasRouter()) sp->router().go(l);
  };
  env.push = [sp](const QString& l) {
    if (sp->hasRouter()) sp->router().push(l);
  };
  env.pop = [sp] {
    if (sp->hasRouter()) sp->router().pop();
  };
  env.atSaleRoute = [sp] {
    return sp->hasRouter() && sp->router().currentLocation() == QLatin1String("/home") && !sp->router().canPop();
  };
  env.confirm = [](const QString& title, const QString& message, const QString& confirmLabel,
                   std::function<void(bool)> answer) {
    AppDialogOptions o;
    o.title = title;
    o.message = message;
    o.firstLabel = translate(QStringLiteral("cancel"));
    o.secondLabel = confirmLabel;
    o.secondAction = [](AppDialog* d) { d->closeWith(true); };
    AppDialog* dialog = openAppDialog(o);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer] {
      if (answer) answer(dialog->value().toBool());
    });
  };
  env.runDialog = [](QDialog* d) { d->open(); };
  env.info = [](const QString& m) { showInfoSnackBar(m); };
  env.error = [](const QString& m) { showErrorSnackBar(m); };
  env.makeUi = [env](QWidget* screen) mutable { return std::unique_ptr<SaleFlowUi>(new TillFlowUi(env, screen)); };
  env.askBarcode = [](std::function<void(std::optional<QString>)> answer) {
    askBarcodeScan(feedbackRoot(), std::move(answer));
  };
  // Opened without a loop of its own; the answer comes when it closes.
  env.askReceiptChoice = [sp](const Transaction& t, std::function<void(std::optional<ReceiptChoice>)> answer) {
    const ReceiptSale sale = receiptSaleOf(t);
    const ReceiptViewData data = ReceiptViewData::fromSale(sale, scopePrinter(*sp).receiptTexts(),
                                                           receiptStoreInfoOf(sp->session().state().user));
    auto* d = new ReceiptChoiceDialog(
        data, suggestedReceiptChoice(t),
        [t, seller = sale.sellerName](QWidget& view) {
          const auto r = shareReceiptImage(view, QStringLiteral("receipt_") + QString::number(t.id),
                                           translate(QStringLiteral("saleReceipt")), buildReceiptShareText(t, seller));
          if (r.isFailure()) showErrorSnackBar(translate(QStringLiteral("shareFailed")));
        },
        feedbackRoot());
    d->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(d, &QDialog::finished, d, [d, answer] {
      if (answer) answer(d->choice());
    });
    d->open();
  };
  env.storeInfo = [sp] { return receiptStoreInfoOf(sp->session().state().user); };
  env.completePreview = [sp](const ReceiptViewData& data) {
    ReceiptViewData d = data;
    d.texts = scopePrinter(*sp).receiptTexts();
    const QString symbol = receiptCurrencySymbol(d.storeInfo.currencySymbol, d.texts);
    d.formatAmount = [symbol](qint64 v) { return formatReceiptAmount(v, symbol); };
    return d;
  };
  env.printThermal = [sp](const Transaction& t, bool afterCheckout, std::function<void(std::optional<QString>)> done) {
    const CustomerBalanceReader read = tillServices(*sp).sales.customerBalance;
    TransactionPrintService service(scopePrinter(*sp), [read](qint64 customerId) -> std::optional<qint64> {
      if (!read) return std::nullopt;
      const auto r = read(customerId);
      if (r.isFailure()) return std::nullopt;
      return r.data().value_or(0);  // no account row yet: nothing owed
    });
    const ReceiptSale sale = receiptSaleOf(t);
    const ReceiptStoreInfo store = receiptStoreInfoOf(sp->session().state().user);
    auto finish = [done](Result<Unit> r) {
      if (!done) return;
      if (r.isFailure())
        done(failureSentence(r.error(), "printFailed", QStringLiteral("receipt print")));
      else
        done(std::nullopt);
    };
    if (afterCheckout)
      service.printSale(sale, store, finish);
    else
      service.printThermal(sale, store, finish);
  };
  env.printA4 = [sp](const Transaction& t) {
    auto data = std::make_shared<DatabaseDocumentDataSource>(sp->database());
    auto service = std::make_shared<DocumentBuildService>(sp->preferences(), data, sp->session().state().user,
                                                          productImageLoader(productImageStore(*sp)));
    // Web pictures are downloaded first, in the background.
    service->whenImagesReady(t, std::nullopt, [service, t] {
      printTransactionA4(feedbackRoot(), *service, t, [service](Result<Unit> r) {
        if (r.isFailure()) showErrorSnackBar(failureSentence(r.error(), "printFailed", QStringLiteral("A4 print")));
      });
    });
  };
  env.shareReceipt = [](QWidget& view, const QString& name, const QString& title, const QString& text) -> Result<Unit> {
    const auto r = shareReceiptImage(view, name, title, text);
    if (r.isFailure()) return Failure(r.error());
    return Success(Unit{});
  };
  env.barcodeSources = env.catalog.barcodeSources;
  env.playScanSound = [sp] { scanSound(*sp).play(); };
  env.dataRevision = [sp] { return sp->dataRevision(); };
  env.revisionSource = sp;
  return env;
}

TillFlowUi::TillFlowUi(const TillEnv& env, QWidget* screen) : env_(env), screen_(screen) {}

bool TillFlowUi::hasOwnerRights() const { return env_.hasOwnerRights(); }

bool TillFlowUi::stillShown() const { return screen_ && screen_->isVisible(); }

void TillFlowUi::ask(const AppDialogOptions& options, std::function<void(bool)> answer) {
  AppDialog* dialog = openAppDialog(options);
  const QObject* receiver = screen_ ? static_cast<const QObject*>(screen_.data()) : dialog;
  QObject::connect(dialog, &QDialog::finished, receiver, [dialog, answer] {
    if (answer) answer(dialog->value().toBool());
  });
}

void TillFlowUi::confirmSellAnyway(const QString& title, const QString& body, std::function<void(bool)> answer) {
  AppDialogOptions o;
  o.title = title;
  o.message = body;
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("sellAnyway"));
  o.secondAction = [](AppDialog* d) { d->closeWith(true); };
  ask(o, std::move(answer));
}

void TillFlowUi::showNotice(const QString& title, const QString& body) {
  AppDialogOptions o;
  o.title = title;
  o.message = body;
  o.firstLabel = translate(QStringLiteral("close"));
  openAppDialog(o);
}

void TillFlowUi::showErrorBar(const QString& text) { showErrorSnackBar(text); }
void TillFlowUi::showInfoBar(const QString& text) { showInfoSnackBar(text); }
void TillFlowUi::showErrorDialog(const QString& text) { pos::showErrorDialog(text); }

void TillFlowUi::confirmPriceIssues(const QList<PriceIssue>& issues, bool anyUserMayConfirm,
                                    std::function<void(bool)> answer) {
  QPointer<QWidget> screen = screen_;
  const bool hadScreen = screen_;
  // The dialog answers through a guard: nothing once the screen is gone.
  askPriceGuard(screen_ ? screen_->window() : feedbackRoot(), issues,
                anyUserMayConfirm || env_.currentSession().isOwner(), [screen, hadScreen, answer](bool goOn) {
                  if (hadScreen && !screen) return;
                  if (answer) answer(goOn);
                });
}

void TillFlowUi::showProductNotFound(const QString& code) {
  AppDialogOptions o;
  o.title = translate(QStringLiteral("productNotFound"));
  o.message = translate(QStringLiteral("noProductWithBarcode")) + QLatin1Char('\n') + code;
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("addProduct"));
  auto push = env_.push;
  o.secondAction = [push, code](AppDialog* d) {
    d->closeWith(true);
    if (push) push(productCreateLocation(code));
  };
  AppDialog* d = openAppDialog(o);
  // The add sign comes from the icon font: a text "+" of another script has
  // no glyph in the shop's fonts and shows as an empty box.
  if (auto* add = d->findChild<QPushButton*>(QStringLiteral("secondAction")))
    add->setIcon(appIcon(icons::add, activeTheme().scheme.primary, 18));
}

void TillFlowUi::runWithProgress(const std::function<void()>& work) {
  // A sale is a short local write; its cloud send follows off the UI thread.
  work();
}

void askReceiptAndPrintLater(const TillEnv& env, const Transaction& sale) {
  if (!env.askReceiptChoice) return;
  const auto print = [env, sale](std::optional<ReceiptChoice> choice) {
    if (!choice) return;
    if (*choice == ReceiptChoice::a4) {
      if (env.printA4) env.printA4(sale);
      return;
    }
    if (!env.printThermal) return;
    auto info = env.info;
    auto error = env.error;
    env.printThermal(sale, true, [info, error](std::optional<QString> failure) {
      if (failure) {
        if (error) error(*failure);
      } else if (info) {
        info(translate(QStringLiteral("printSuccessful")));
      }
    });
  };
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [env, sale, print] { env.askReceiptChoice(sale, print); }, Qt::QueuedConnection);
}

}  // namespace pos
