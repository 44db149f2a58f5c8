/*
 * Holds the editable state of the store settings page, from loading the profile to saving it with
 * its photo and logo. loadLocal() fills the state from the stored row, the setters change copies
 * of it, and saveNow() writes it back; every change goes through setState(), which emits
 * changed(). state_.profile stays the last loaded or saved row and is the baseline for
 * hasUnsavedChanges(). The `saving` flag bars a second save and keeps a cloud refresh from
 * replacing the state meanwhile. Call load() before saving, because without a profile refusal()
 * turns each save down.
 */
#include "store/store_settings_controller.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "catalog/product_images.h"
#include "cloud/cloud_file_storage.h"
#include "data/platform/log.h"
#include "documents/document_totals.h"
#include "shell/i18n/failure_text.h"

namespace pos {
namespace {

// The one mapping from a StoreField to its User member; reading and writing both go through it, so
// they cannot disagree. The return after the switch only serves values outside the enum.
std::optional<QString> User::*memberOf(StoreField field) {
  switch (field) {
    case StoreField::storeName: return &User::storeName;
    case StoreField::storeActivity: return &User::storeActivity;
    case StoreField::storeSlogan: return &User::storeSlogan;
    case StoreField::address: return &User::address;
    case StoreField::storeNumber: return &User::storeNumber;
    case StoreField::storeMobile: return &User::storeMobile;
    case StoreField::storeEmail: return &User::storeEmail;
    case StoreField::storeRc: return &User::storeRc;
    case StoreField::storeNif: return &User::storeNif;
    case StoreField::storeNis: return &User::storeNis;
    case StoreField::storeAi: return &User::storeAi;
    case StoreField::storeRib: return &User::storeRib;
    case StoreField::receiptFooter: return &User::receiptFooter;
    case StoreField::invoiceStampPercent: return &User::invoiceStampPercent;
    case StoreField::invoiceStampMax: return &User::invoiceStampMax;
    case StoreField::currencySymbol: return &User::currencySymbol;
  }
  return &User::storeName;
}

QString textOr(const std::optional<QString>& text) { return text.value_or(QString()); }

}  // namespace

// Loading, the unsaved check and saving all loop over this list. A field left out of it would not
// be loaded, compared or written, so a new StoreField must be added here as well as in memberOf()
// and storeFieldName().
const QList<StoreField>& allStoreFields() {
  static const QList<StoreField> fields{StoreField::storeName,       StoreField::storeActivity,
                                        StoreField::storeSlogan,     StoreField::address,
                                        StoreField::storeNumber,     StoreField::storeMobile,
                                        StoreField::storeEmail,      StoreField::storeRc,
                                        StoreField::storeNif,        StoreField::storeNis,
                                        StoreField::storeAi,         StoreField::storeRib,
                                        StoreField::receiptFooter,   StoreField::invoiceStampPercent,
                                        StoreField::invoiceStampMax, StoreField::currencySymbol};
  return fields;
}

// Indexed by the number of the enum value, so this order must match the order in which StoreField
// declares its values; one inserted in the middle of the enum alone would shift the names after
// it.
QString storeFieldName(StoreField field) {
  static const char* const names[] = {"storeName",       "storeActivity",
                                      "storeSlogan",     "address",
                                      "storeNumber",     "storeMobile",
                                      "storeEmail",      "storeRc",
                                      "storeNif",        "storeNis",
                                      "storeAi",         "storeRib",
                                      "receiptFooter",   "invoiceStampPercent",
                                      "invoiceStampMax", "currencySymbol"};
  return QString::fromLatin1(names[static_cast<int>(field)]);
}

QString storeFieldText(StoreField field) { return QStringLiteral("StoreField.") + storeFieldName(field); }

const std::optional<QString>& storeFieldOf(const User& profile, StoreField field) { return profile.*memberOf(field); }

void setStoreFieldOn(User& profile, StoreField field, const QString& text) { profile.*memberOf(field) = text; }

// Compares texts the way they are saved, trimmed and with a missing value equal to an empty one: "
// Shop " against a stored "Shop" is no change. A picked photo counts as a change whatever the file
// is, and with no profile there is nothing to compare.
bool hasUnsavedChanges(const StoreSettingsState& s) {
  if (!s.profile) return false;
  const User& p = *s.profile;
  if (s.pickedPhoto) return true;
  if (s.name.trimmed() != textOr(p.name).trimmed()) return true;
  if (s.storeLogo != textOr(p.storeLogo) || s.receiptShowBadges != p.receiptShowBadges ||
      s.invoiceVatRate != p.invoiceVatRate || s.invoiceStampEnabled != p.invoiceStampEnabled ||
      s.invoiceShowSaleDate != p.invoiceShowSaleDate)
    return true;
  for (StoreField f : allStoreFields())
    if (s.field(f).trimmed() != textOr(storeFieldOf(p, f)).trimmed()) return true;
  return false;
}

// Gives the picture as base64 of a PNG, with neither side above kStoreLogoSide, or none when it
// cannot be read or written.
std::optional<QString> encodeStoreLogo(const QByteArray& imageBytes) {
  QBuffer input;
  input.setData(imageBytes);
  if (!input.open(QIODevice::ReadOnly)) return std::nullopt;
  QImageReader reader(&input);
  const QSize size = reader.size();
  // Set before read(), so that a decoder able to scale while reading need not build the full
  // picture. Some formats give no size up front; those are read whole and shrunk below.
  if (size.isValid()) reader.setScaledSize(shrunkSize(size, kStoreLogoSide));
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // A decoder that ignores the asked size still gives at most 320.
  if (std::max(image.width(), image.height()) > kStoreLogoSide) image = shrinkToLongestSide(image, kStoreLogoSide);
  QByteArray png;
  QBuffer out(&png);
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || png.isEmpty()) return std::nullopt;
  return QString::fromLatin1(png.toBase64());
}

// session, getProfile, now and updateProfile are called without a test, so the caller must set
// them; the other functions in deps_ are tested before use and may be empty.
StoreSettingsController::StoreSettingsController(StoreSettingsDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

// The state is replaced before the signal goes out, so a listener reading it already sees the new
// values. Setters pass a changed copy instead of editing state_, which gives one signal per
// change.
void StoreSettingsController::setState(StoreSettingsState s) {
  state_ = std::move(s);
  emit changed();
}

// Shows the local row first and then asks for the cloud copy. The refresh is skipped when the
// local read failed, because state_.profile is then empty.
void StoreSettingsController::load() {
  loadLocal();
  const SessionState session = deps_.session();
  if (!deps_.refreshProfile || !state_.profile || !session.user) return;
  deps_.refreshProfile(session.user->id, this, [this] {
    // Typing is never overwritten: the owner's save comes later and wins.
    if (state_.saving || hasUnsavedChanges(state_)) return;
    // Reads everything again, which would drop any edits; hence the test above. changed() goes out
    // first and reloaded() after it, so a page can tell a reload from an ordinary edit.
    loadLocal();
    emit reloaded();
  });
}

void StoreSettingsController::loadLocal() {
  const SessionState session = deps_.session();
  // Starts from an empty state, not from state_, so a picked photo, an old error and the saving
  // flag do not survive a load.
  StoreSettingsState s;
  s.loaded = true;
  if (!session.user || session.user->id.isEmpty()) {
    // The error states count as loaded but have no profile, and refusal() therefore blocks saving
    // from them.
    s.error = QStringLiteral("youMustBeSignedIn");
    setState(std::move(s));
    return;
  }
  const auto read = deps_.getProfile(session.user->id);
  if (read.isFailure()) {
    s.error = failureSentenceKeyOr(read.error(), "failedToLoadData", QStringLiteral("store settings"));
    setState(std::move(s));
    return;
  }
  // With no stored row yet, the user of the session serves as the profile and as the baseline for
  // edits.
  const User profile = read.data().value_or(*session.user);
  s.profile = profile;
  s.canOwnerEdit = session.canOwnerEdit();
  s.ownerEditLocked = session.ownerEditLocked();
  s.name = textOr(profile.name);
  s.photoUrl = profile.imageUrl;
  for (StoreField f : allStoreFields()) s.fields.insert(f, textOr(storeFieldOf(profile, f)));
  s.storeLogo = textOr(profile.storeLogo);
  s.receiptShowBadges = profile.receiptShowBadges;
  s.invoiceVatRate = profile.invoiceVatRate;
  s.invoiceStampEnabled = profile.invoiceStampEnabled;
  s.invoiceShowSaleDate = profile.invoiceShowSaleDate;
  s.email = profile.email;
  s.phone = profile.phone;
  if (session.mode == AppMode::standalone || session.mode == AppMode::linked) {
    s.showsAccount = false;
  } else {
    s.showsAccount = session.isOwner();
    // The cloud contact only replaces the row's email or phone with a value that is not empty,
    // each on its own; a throwing call leaves both as they were and does not fail the load.
    try {
      if (const auto contact = deps_.cloudContact ? deps_.cloudContact() : std::nullopt) {
        if (contact->email && !contact->email->isEmpty()) s.email = contact->email;
        if (contact->phone && !contact->phone->isEmpty()) s.phone = contact->phone;
      }
    } catch (...) {
      // The row's values stand.
    }
  }
  setState(std::move(s));
}

void StoreSettingsController::setName(const QString& text) {
  StoreSettingsState s = state_;
  s.name = text;
  setState(std::move(s));
}

void StoreSettingsController::setField(StoreField field, const QString& text) {
  StoreSettingsState s = state_;
  s.fields.insert(field, text);
  setState(std::move(s));
}

void StoreSettingsController::setReceiptShowBadges(bool on) {
  StoreSettingsState s = state_;
  s.receiptShowBadges = on;
  setState(std::move(s));
}

void StoreSettingsController::setInvoiceVatRate(qint64 rate) {
  StoreSettingsState s = state_;
  s.invoiceVatRate = rate;
  setState(std::move(s));
}

void StoreSettingsController::setInvoiceStampEnabled(bool on) {
  StoreSettingsState s = state_;
  s.invoiceStampEnabled = on;
  setState(std::move(s));
}

void StoreSettingsController::setInvoiceShowSaleDate(bool on) {
  StoreSettingsState s = state_;
  s.invoiceShowSaleDate = on;
  setState(std::move(s));
}

// An unreadable image returns false and leaves the present logo and the state alone.
bool StoreSettingsController::setLogoFromImage(const QByteArray& bytes) {
  const auto logo = encodeStoreLogo(bytes);
  if (!logo) return false;
  StoreSettingsState s = state_;
  s.storeLogo = *logo;
  setState(std::move(s));
  return true;
}

void StoreSettingsController::clearLogo() {
  StoreSettingsState s = state_;
  s.storeLogo.clear();
  setState(std::move(s));
}

// Only remembers the file; the upload waits until the page is saved.
void StoreSettingsController::setPickedPhoto(const QString& file) {
  StoreSettingsState s = state_;
  s.pickedPhoto = file;
  setState(std::move(s));
}

// Returns the first reason not to save, or none. The checks cover only what this user's save would
// write: the name when the account part is shown, the store fields when the owner may edit them.
std::optional<Error> StoreSettingsController::refusal() const {
  // A save already under way is refused here too, so whoever set `saving` must clear it before
  // calling saveNow().
  if (!state_.profile || state_.saving) return Error::fromMessage(QStringLiteral("failedToLoadData"));
  if (state_.showsAccount && state_.name.trimmed().isEmpty()) return Error::fromMessage(QStringLiteral("nameRequired"));
  const QString storeName = state_.field(StoreField::storeName);
  if (state_.canOwnerEdit && storeName.trimmed().isEmpty())
    return Error::fromMessage(QStringLiteral("storeNameRequired"));
  // A stamp switched on with no rate would print cash invoices with no stamp:
  // the rate field's "1" is only its hint, never a value.
  if (state_.canOwnerEdit && state_.invoiceStampEnabled &&
      parseTaxSettings(0, true, state_.field(StoreField::invoiceStampPercent), std::nullopt, std::nullopt)
              .stampRateMicro <= 0)
    return Error::fromMessage(QStringLiteral("invoiceStampRateRequired"));
  // Comes last, so the lookup of other stores is made only when the cheaper checks have passed; in
  // other modes it is not made.
  const AppMode mode = deps_.session().mode;
  if (state_.canOwnerEdit && (mode == AppMode::standalone || mode == AppMode::linked) && deps_.isStoreNameTaken &&
      deps_.isStoreNameTaken(storeName, state_.profile->id))
    return Error::fromMessage(QStringLiteral("localUserError_storeNameTaken"));
  return std::nullopt;
}

Result<Unit> StoreSettingsController::save() { return saveNow(std::nullopt); }

// Uploads the picked photo without blocking and then saves. When there is no photo to send, no
// account part or no such upload function, it saves at once and calls `done` before returning; a
// refusal does the same.
void StoreSettingsController::saveLater(std::function<void(Result<Unit>)> done) {
  if (!state_.showsAccount || !state_.pickedPhoto || !deps_.uploadPhotoLater) {
    done(save());
    return;
  }
  if (const auto refused = refusal()) {
    done(Failure(*refused));
    return;
  }
  StoreSettingsState s = state_;
  // Set for the whole upload, so that refusal() turns down a second save until the answer arrives.
  s.saving = true;
  setState(std::move(s));
  deps_.uploadPhotoLater(*state_.pickedPhoto, this, [this, done](const Result<QString>& uploaded) {
    // The flag must go down before saveNow() below, whose refusal() would otherwise reject this
    // very save. It starts from the current state, so edits made during the upload are kept and
    // saved.
    StoreSettingsState back = state_;
    back.saving = false;
    setState(std::move(back));
    if (uploaded.isFailure() || uploaded.data().isEmpty()) {
      if (uploaded.isFailure()) logError(QStringLiteral("profile photo upload: ") + uploaded.error().toString());
      // Without an address nothing is written; the picked photo stays in the state for another
      // try.
      done(Failure(QStringLiteral("imageUploadFailed")));
      return;
    }
    done(saveNow(uploaded.data()));
  });
}

// Checks, uploads if that is still to be done, writes the row and only then passes the new profile
// on. `uploadedPhoto` is the address saveLater() already has; when it is empty, a picked photo is
// uploaded here, in the call itself.
Result<Unit> StoreSettingsController::saveNow(const std::optional<QString>& uploadedPhoto) {
  if (const auto refused = refusal()) return Failure(*refused);

  auto s = state_;
  s.saving = true;
  setState(s);
  // Lowers `saving` on the failure exits after this point; a return that skipped it would leave
  // the page refusing each later save. The typed values stay.
  auto fail = [this](Error error) -> Result<Unit> {
    StoreSettingsState back = state_;
    back.saving = false;
    setState(std::move(back));
    return Failure(std::move(error));
  };
  try {
    // Starts from the loaded profile, so members that this page does not show, or that the user
    // may not edit, are written back unchanged.
    User copy = *state_.profile;
    if (state_.showsAccount) {
      // Three cases: an address passed in wins, then a newly picked photo is uploaded, and
      // otherwise the old address stays.
      std::optional<QString> address = copy.imageUrl;
      if (uploadedPhoto) {
        address = uploadedPhoto;
      } else if (state_.pickedPhoto) {
        const auto uploaded = deps_.uploadPhoto ? deps_.uploadPhoto(*state_.pickedPhoto)
                                                : Result<QString>::failure(QStringLiteral("imageUploadFailed"));
        if (uploaded.isFailure() || uploaded.data().isEmpty()) {
          if (uploaded.isFailure()) logError(QStringLiteral("profile photo upload: ") + uploaded.error().toString());
          return fail(Error::fromMessage(QStringLiteral("imageUploadFailed")));
        }
        address = uploaded.data();
      }
      copy.name = state_.name.trimmed();
      copy.imageUrl = address;
    }
    if (state_.canOwnerEdit) {
      for (StoreField f : allStoreFields()) setStoreFieldOn(copy, f, state_.field(f).trimmed());
      copy.storeLogo = state_.storeLogo;
      copy.receiptShowBadges = state_.receiptShowBadges;
      copy.invoiceVatRate = state_.invoiceVatRate;
      copy.invoiceStampEnabled = state_.invoiceStampEnabled;
      copy.invoiceShowSaleDate = state_.invoiceShowSaleDate;
    }
    copy.updatedAt = deps_.now();
    // The row is written before anything else hears of the profile, so a refused write leaves the
    // applied and the sync profile as they were.
    const Result<Unit> written = deps_.updateProfile(copy);
    if (written.isFailure()) return fail(written.error());
    if (deps_.applyStoreProfile) deps_.applyStoreProfile(copy);
    if (deps_.setSyncStoreProfile) deps_.setSyncStoreProfile(copy);
    StoreSettingsState done = state_;
    done.saving = false;
    // The saved copy becomes the new baseline and the picked photo is cleared, so
    // hasUnsavedChanges() does not report what was just saved.
    done.profile = copy;
    done.photoUrl = copy.imageUrl;
    done.pickedPhoto.reset();
    setState(std::move(done));
    return Success();
  } catch (...) {
    const Error error = Error::fromCurrentException();
    logError(QStringLiteral("store settings save: ") + error.toString());
    return fail(error);
  }
}

// Tests the mode, the connection and the account in that order before sending the file, so the
// user reads the first reason that applies. A test function that is not set counts as "no". The
// result is the stored address or a failure; exceptions are logged and turned into failures as
// well.
Result<QString> uploadProfileImage(const UploadProfileImageDeps& deps, const QString& localFile) {
  try {
    if (!deps.cloudModeActive || !deps.cloudModeActive())
      return Failure(
          QStringLiteral("الصور غير متاحة في الوضع المستقل حالياً. احفظ بدون صورة.\n"
                         "Images are not available in standalone mode yet. Save without an image."));
    if (!deps.isConnected || !deps.isConnected())
      return Failure(QStringLiteral("Please check your internet connection and try again"));
    const auto account = deps.accountId ? deps.accountId() : std::nullopt;
    if (!account || account->isEmpty()) return Failure(QStringLiteral("notSignedIn"));
    // The path is built from the account and the time in milliseconds, not from the name of the
    // local file.
    const QString path = userPhotoPath(*account, deps.nowMillis());
    const auto stored = deps.putFile(path, localFile);
    if (stored.isFailure()) logError(QStringLiteral("profile photo upload failed: ") + stored.error().toString());
    return stored;
  } catch (...) {
    const Error error = Error::fromCurrentException();
    logError(QStringLiteral("profile photo upload failed: ") + error.toString());
    return Failure(error);
  }
}

}  // namespace pos
