/*
 * Turns a loose profile map and a customer record into the plain values that documents print.
 * buildDocumentStoreInfo passes identity texts through field, which drops blanks, but gives the
 * stamp texts to parseTaxSettings as stored. Nothing here throws on absent keys: they become empty
 * optionals, empty strings or defaults.
 */
#include "documents/document_parties.h"

#include "data/row_keys.h"

namespace pos {
namespace {

// A profile text: trimmed; empty or exactly "-" counts as absent.
std::optional<QString> field(const QVariantMap& m, const char* key) {
  const QVariant v = m.value(QLatin1String(key));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  // Trimming comes before the comparison, so " - " counts as absent too, while "--" is kept as
  // text.
  const QString t = v.toString().trimmed();
  if (t.isEmpty() || t == QLatin1String("-")) return std::nullopt;
  return t;
}

// Unlike field, this keeps blanks and "-", leaving it to the tax parser to judge the stored text.
std::optional<QString> rawText(const QVariantMap& m, const char* key) {
  const QVariant v = m.value(QLatin1String(key));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return v.toString();
}

// An absent flag stays distinct from a stored false, so each caller picks its own default.
std::optional<bool> flag(const QVariantMap& m, const char* key) {
  const QVariant v = m.value(QLatin1String(key));
  if (!v.isValid() || v.isNull()) return std::nullopt;
  return readBool(v);
}

}  // namespace

// The RIB is not reported here, although hasAnyLegalId counts it.
QStringList DocumentStoreInfo::missingLegalIds() const {
  QStringList out;
  if (!rc) out << QStringLiteral("storeRc");
  if (!nif) out << QStringLiteral("storeNif");
  if (!nis) out << QStringLiteral("storeNis");
  if (!ai) out << QStringLiteral("storeAi");
  return out;
}

std::optional<QByteArray> decodeStoreLogo(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  // Decoding is strict: one character outside the Base64 alphabet rejects the whole text, so a
  // logo stored with a "data:image/png;base64," prefix gives none because of its colon. The bytes
  // are not checked to be a picture.
  auto decoded = QByteArray::fromBase64Encoding(t.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded;
}

DocumentStoreInfo buildDocumentStoreInfo(const std::optional<QVariantMap>& profile) {
  DocumentStoreInfo s;
  if (!profile) {
    // Even without a profile the tax settings come from the parser, so its defaults are the only
    // ones in use.
    s.tax = parseTaxSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    return s;
  }
  const QVariantMap& p = *profile;
  // The first usable text wins: a storeName of "-" with a name of "Nour" prints "Nour", and the
  // fixed name appears only when both are absent.
  s.name = field(p, "storeName").value_or(field(p, "name").value_or(QStringLiteral("VYK POS")));
  s.activity = field(p, "storeActivity");
  s.slogan = field(p, "storeSlogan");
  s.address = field(p, "address");
  s.phone = field(p, "storeNumber");
  s.mobile = field(p, "storeMobile");
  s.email = field(p, "storeEmail");
  s.logo = decodeStoreLogo(field(p, "storeLogo"));
  s.receiptFooter = field(p, "receiptFooter");
  s.showBadges = flag(p, "receiptShowBadges").value_or(false);
  s.rc = field(p, "storeRc");
  s.nif = field(p, "storeNif");
  s.nis = field(p, "storeNis");
  s.ai = field(p, "storeAi");
  s.rib = field(p, "storeRib");
  // A stored rate of 0 is passed on as 0, while a missing one is passed as none.
  std::optional<qint64> vat;
  if (const QVariant v = p.value(QStringLiteral("invoiceVatRate")); v.isValid() && !v.isNull()) vat = readInt(v);
  s.tax = parseTaxSettings(vat, flag(p, "invoiceStampEnabled"), rawText(p, "invoiceStampPercent"),
                           rawText(p, "invoiceStampMax"), flag(p, "invoiceShowSaleDate"));
  return s;
}

DocumentCustomer DocumentCustomer::fromCustomer(const std::optional<QVariantMap>& record,
                                                const std::optional<QString>& typedName) {
  DocumentCustomer c;
  const QString typed = typedName.value_or(QString()).trimmed();
  if (!record) {
    c.name = typed;
    return c;
  }
  const QString recordName = record->value(QStringLiteral("name")).toString().trimmed();
  // The record's name wins over the typed one, which fills in only when the record's is blank.
  // Phone and address have no typed counterpart and stay empty without a record.
  c.name = recordName.isEmpty() ? typed : recordName;
  c.phone = record->value(QStringLiteral("phone")).toString().trimmed();
  c.address = record->value(QStringLiteral("address")).toString().trimmed();
  return c;
}

QString customerCode(qint64 customerId) {
  return QStringLiteral("C-") + QStringLiteral("%1").arg(customerId, 4, 10, QLatin1Char('0'));
}

}  // namespace pos
