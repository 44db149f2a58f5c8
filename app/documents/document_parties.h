#pragma once
// The two parties every document names: the issuing store (identity, legal
// identifiers, tax settings) and the customer. Plain values, rebuilt per print.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "documents/document_totals.h"

namespace pos {

struct DocumentStoreInfo {
  QString name = QStringLiteral("VYK POS");
  std::optional<QString> activity, slogan, address, phone, mobile, email;
  std::optional<QByteArray> logo;
  std::optional<QString> receiptFooter;
  bool showBadges = false;
  std::optional<QString> rc, nif, nis, ai, rib;
  TaxSettings tax;

  // Profile keys of the absent legal identifiers among RC, NIF, NIS, AI, in
  // that order ("storeRc", "storeNif", "storeNis", "storeAi").
  QStringList missingLegalIds() const;
  bool hasAnyLegalId() const { return rc || nif || nis || ai || rib; }
};

// The store profile as a map of its field names (storeName, name, storeRc,
// invoiceVatRate, ...); none when there is no profile at all.
DocumentStoreInfo buildDocumentStoreInfo(const std::optional<QVariantMap>& profile);

// Base64 logo text -> bytes; none for none, empty or not Base64.
std::optional<QByteArray> decodeStoreLogo(const std::optional<QString>& text);

struct DocumentCustomer {
  QString name, phone, address;
  bool operator==(const DocumentCustomer&) const = default;

  // record: the customer's name, phone, address (any may be absent); typedName
  // is the transaction's customer name.
  static DocumentCustomer fromCustomer(const std::optional<QVariantMap>& record,
                                       const std::optional<QString>& typedName);
};

struct CustomerLegalIds {
  QString rc, nif, nis, ai;
  bool isEmpty() const {
    return rc.trimmed().isEmpty() && nif.trimmed().isEmpty() && nis.trimmed().isEmpty() && ai.trimmed().isEmpty();
  }
  bool operator==(const CustomerLegalIds&) const = default;
};

// "C-0042": at least four digits, longer ids printed whole.
QString customerCode(qint64 customerId);

}  // namespace pos
