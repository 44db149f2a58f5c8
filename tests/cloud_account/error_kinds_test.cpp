// Every kind of error a person can be shown has its sentence in the three
// languages, and code that meets an error tells its kind, never its text.

#include <gtest/gtest.h>

#include <QHash>
#include <QLocale>
#include <QSet>

#include "catalog/spreadsheet/spreadsheet_workbook.h"
#include "sync/account/cloud_account_deleter.h"
#include "cloud/cloud_auth.h"
#include "cloud/cloud_error.h"
#include "cloud/queued_action_local_data_source.h"
#include "customers/customer_account_repository.h"
#include "data/biometric_error.h"
#include "data/db/app_database.h"
#include "data/entities/record_reader.h"
#include "documents/invoice_number_service.h"
#include "inventory/inventory_notifiers.h"
#include "lan/lan_error.h"
#include "printing/printer_device.h"
#include "sales/sale_messages.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/translate.h"
#include "sync/store_data/store_errors.h"
#include "suppliers/purchase_local_data_source.h"
#include "users/local_user_error.h"
#include "users/service_errors.h"

namespace pos {
namespace {

// One row per boundary: its table and whether a person may meet its kinds
// (a damaged row never reaches a person on its own).
struct ErrorBoundary {
  const char* name;
  // Address of a table that errorKindTable hands out by reference. The list keeps these addresses
  // for the whole run, so a table has to live as long as the program.
  const ErrorKindTable* table;
  // False ends a row's checks after its names and codes. The key and the three sentences are then
  // not asked for.
  bool shown;
};

// The type of the value passed to errorKindTable picks the table; the value itself is just a
// default one. The list is written by hand, so a new boundary is covered by these checks once it
// has a row here.
const QList<ErrorBoundary>& errorBoundaries() {
  static const QList<ErrorBoundary> all = {
      {"database", &errorKindTable(DatabaseError{}), true},
      {"record", &errorKindTable(RecordError{}), false},
      {"biometric", &errorKindTable(BiometricError{}), true},
      {"access", &errorKindTable(AccessError{}), true},
      {"localUser", &errorKindTable(LocalUserError{}), true},
      {"service", &errorKindTable(ServiceError{}), true},
      {"cloudTransfer", &errorKindTable(CloudTransferError{}), true},
      {"lan", &errorKindTable(LanError{}), true},
      {"sale", &errorKindTable(SaleError{}), true},
      {"customerAccount", &errorKindTable(CustomerAccountError{}), true},
      {"cloud", &errorKindTable(CloudCode{}), true},
      {"cloudAuth", &errorKindTable(CloudAuthCode{}), true},
      {"queuedParam", &errorKindTable(QueuedParamError{}), true},
      {"queuedAction", &errorKindTable(QueuedActionError{}), true},
      {"cloudDelete", &errorKindTable(CloudDeleteError{}), true},
      {"storeFileFormat", &errorKindTable(StoreFileFormatError{}), true},
      {"storeFileWrite", &errorKindTable(StoreFileWriteError{}), true},
      {"storeData", &errorKindTable(StoreDataError{}), true},
      {"invoiceNumber", &errorKindTable(InvoiceNumberError{}), true},
      {"inventory", &errorKindTable(InventoryError{}), true},
      {"spreadsheet", &errorKindTable(SpreadsheetError{}), true},
      {"purchase", &errorKindTable(PurchaseError{}), true},
      {"lanHost", &errorKindTable(LanHostError{}), true},
      {"printer", &errorKindTable(PrinterError{}), true},
      {"printerPlugin", &errorKindTable(PrinterPluginError{}), false},
  };
  return all;
}

// Walks each table by code and checks two round trips: code to name and back to the same code,
// then code to key to a sentence in each language. The traces nest, so a failure names both the
// boundary and the kind.
TEST(ErrorKinds, EveryKindAPersonMeetsHasItsSentenceInArabicFrenchAndEnglish) {
  QSet<QString> classNames;
  for (const ErrorBoundary& b : errorBoundaries()) {
    SCOPED_TRACE(b.name);
    // Class names must differ between tables because a stored error is found again by its class
    // name and kind name, as the parkedQueuedError cases below show.
    EXPECT_FALSE(classNames.contains(QLatin1String(b.table->className))) << "two tables share " << b.table->className;
    classNames << QLatin1String(b.table->className);
    // An empty table would let the loop below pass without checking anything. ASSERT leaves the
    // whole test, so later tables are not checked after this failure.
    ASSERT_FALSE(b.table->kinds.empty());
    QSet<QString> names;
    // Codes are taken as positions 0 to size - 1. A kind whose number left a gap would not match
    // its place in the table.
    for (int code = 0; code < static_cast<int>(b.table->kinds.size()); ++code) {
      const QString name = b.table->nameOf(code);
      SCOPED_TRACE(name.toStdString());
      EXPECT_FALSE(name.isEmpty());
      EXPECT_FALSE(names.contains(name)) << "a name read back from a peer or a stored row must find one kind";
      names << name;
      EXPECT_EQ(b.table->codeOf(name), code);
      const QString key = b.table->keyOf(code);
      if (!b.shown) continue;
      ASSERT_FALSE(key.isEmpty()) << "a kind a person can meet needs a sentence";
      // A missing entry is recognised by translate giving the key back unchanged, so the text must
      // differ from the key. A sentence of blanks is caught separately by the trimmed check.
      for (const char* language : {"ar", "fr", "en"}) {
        const QString text = translate(QLocale(QString::fromLatin1(language)), key);
        EXPECT_NE(text, key) << language << ": " << key.toStdString() << " is not in the table";
        EXPECT_FALSE(text.trimmed().isEmpty()) << language;
      }
      // The sentence of an error of this kind is that one, whatever its own text says.
      Error e{QString::fromLatin1(b.table->className), name, QStringLiteral("SQLITE_BUSY 5"), b.table, code};
      // The error carries a database text on purpose, whatever its boundary. Getting the table's
      // key back shows that the table and code decide the sentence, not the message.
      EXPECT_EQ(failureSentenceKey(e), key);
    }
  }
}

TEST(ErrorKinds, KindsAreToldApartByTypeNotByText) {
  // Same class and kind names, no kind: a text is never taken for a kind.
  const Error texts{QStringLiteral("LanException"), QStringLiteral("busy"), {}};
  // The names equal those of lanError(LanError::busy), but no table or code is attached. The
  // comparison must fail, and with no kind there is no sentence key either.
  EXPECT_FALSE(texts.is(LanError::busy));
  EXPECT_FALSE(failureSentenceKey(texts));
  // Same enum value, different boundary.
  EXPECT_FALSE(lanError(LanError::unauthorized).is(LocalUserError::usernameRequired));
  // kindOf gives the enum value when asked for the error's own type and an empty optional for
  // another type, so a caller can try several boundaries in turn.
  EXPECT_EQ(lanError(LanError::busy).kindOf<LanError>(), LanError::busy);
  EXPECT_FALSE(lanError(LanError::busy).kindOf<DatabaseError>());
  // A failure thrown again keeps its kind.
  try {
    // Throwing needs the ErrorException wrapper. The kind, the class name and the message must all
    // survive the trip through the catch.
    throw ErrorException(lanError(LanError::notHosting, QStringLiteral("detail")));
  } catch (...) {
    // Reads the exception being handled, so it has to run inside the catch block.
    const Error back = Error::fromCurrentException();
    EXPECT_TRUE(back.is(LanError::notHosting));
    // toString() shows the class and kind names without the message, which stays readable in its
    // own field.
    EXPECT_EQ(back.toString(), QStringLiteral("LanException(notHosting)"));
    EXPECT_EQ(back.message, QStringLiteral("detail"));
  }
}

// Each row pairs what the log shows with the sentence key. An unknown cloud code such as
// SOMETHING_NEW keeps its raw text in the log while its key falls back to cloudError_other.
TEST(ErrorKinds, TextsFromTheWireAndStoredRowsAreReadIntoKindsAndKeptForTheLog) {
  struct Case {
    Error error;
    QString logged;  // toString(), as before
    // Empty when the text matches no known kind. The class "Elsewhere" has no table, so notAMap
    // stays plain text there, although the same word under QueuedActionParam gives
    // queuedError_unreadable.
    std::optional<QString> key;
  };
  const QList<Case> cases = {
      {cloudError(QStringLiteral("permission-denied")), "CloudException(permission-denied)", "cloudError_denied"},
      {cloudError(QStringLiteral("SOMETHING_NEW")), "CloudException(SOMETHING_NEW)", "cloudError_other"},
      {cloudAuthError(QStringLiteral("wrong-password"), QStringLiteral("INVALID_PASSWORD")),
       "CloudAuthException(wrong-password)", "cloudAuthError_wrongPassword"},
      {cloudAuthError(QStringLiteral("user-token-expired")), "CloudAuthException(user-token-expired)",
       "cloudAuthError_signInAgain"},
      {cloudAuthError(QStringLiteral("operation-not-allowed")), "CloudAuthException(operation-not-allowed)",
       "cloudAuthError_other"},
      {parkedQueuedError({1, "CloudException", "not-found", "gone", {}}), "CloudException(not-found)",
       "cloudError_notFound"},
      {parkedQueuedError({1, "QueuedActionParam", "notAMap", "x", {}}), "QueuedActionParam(notAMap)",
       "queuedError_unreadable"},
      {parkedQueuedError({1, "Elsewhere", "notAMap", "x", {}}), "Elsewhere(notAMap)", std::nullopt},
      {parkedQueuedError({1, {}, {}, "Product not found: 12", {}}), "Product not found: 12", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged.toStdString());
    // With class and kind names the log form is Class(kind). The last row has neither, so its
    // message alone is logged.
    EXPECT_EQ(c.error.toString(), c.logged);
    EXPECT_EQ(c.error.textKey(), c.key);
  }
  EXPECT_TRUE(cloudError(QStringLiteral("unavailable")).is(CloudCode::unavailable));
  // A passing error is one worth trying again. Unknown codes must fall on the other side, or an
  // action the cloud will keep refusing would be repeated.
  EXPECT_TRUE(isPassingCloudError(cloudError(QStringLiteral("deadline-exceeded"))));
  EXPECT_FALSE(isPassingCloudError(cloudError(QStringLiteral("SOMETHING_NEW")))) << "an unknown code is not retried";
}

}  // namespace
}  // namespace pos
