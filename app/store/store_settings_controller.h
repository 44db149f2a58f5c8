#pragma once
// The editable copy of the store profile behind the account and store page:
// filled from the profile, changed field by field while the user types,
// compared with the profile to tell unsaved changes, and saved in one step
// (checks first, then the photo upload, then the row through the profile
// update, then the session and the cloud sync status take the copy).
// No edit writes anything. UI thread only.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "data/entities/session_state.h"
#include "data/entities/user.h"
#include "data/result.h"

namespace pos {

// The sixteen store texts, in the order forms, comparisons and the save use.
enum class StoreField {
  storeName,
  storeActivity,
  storeSlogan,
  address,
  storeNumber,
  storeMobile,
  storeEmail,
  storeRc,
  storeNif,
  storeNis,
  storeAi,
  storeRib,
  receiptFooter,
  invoiceStampPercent,
  invoiceStampMax,
  currencySymbol,
};

const QList<StoreField>& allStoreFields();
// The column name ("storeName", ...).
QString storeFieldName(StoreField field);
// "StoreField.storeName", ...
QString storeFieldText(StoreField field);
// The column's text of a profile (none stays none).
const std::optional<QString>& storeFieldOf(const User& profile, StoreField field);
void setStoreFieldOn(User& profile, StoreField field, const QString& text);

inline constexpr int kStoreLogoSide = 320;

struct StoreSettingsState {
  bool loaded = false;
  std::optional<QString> error;
  bool saving = false;
  std::optional<User> profile;
  bool showsAccount = false;
  bool canOwnerEdit = false;
  bool ownerEditLocked = false;
  QString name;
  std::optional<QString> pickedPhoto;  // a local file, not yet uploaded
  std::optional<QString> photoUrl;
  std::optional<QString> email;
  std::optional<QString> phone;
  QMap<StoreField, QString> fields;
  QString storeLogo;
  bool receiptShowBadges = false;
  qint64 invoiceVatRate = 0;
  bool invoiceStampEnabled = false;
  bool invoiceShowSaleDate = true;

  QString field(StoreField f) const { return fields.value(f); }
  bool operator==(const StoreSettingsState&) const = default;
};

bool hasUnsavedChanges(const StoreSettingsState& state);

// Base64 of a PNG whose longer side is at most 320; none for bytes that are
// no readable image.
std::optional<QString> encodeStoreLogo(const QByteArray& imageBytes);

// The signed-in cloud user's contact details.
struct CloudContact {
  std::optional<QString> email;
  std::optional<QString> phone;
};

struct StoreSettingsDeps {
  std::function<SessionState()> session;
  // The profile as this device holds it, at once (no cloud call).
  std::function<Result<std::optional<User>>(const QString& storeId)> getProfile;
  // Reads the cloud copy on a worker and merges it here later; `merged` runs
  // on the UI thread, while `context` lives, when that changed the local row.
  // Null: the local row is all there is.
  std::function<void(const QString& storeId, QObject* context, std::function<void()> merged)> refreshProfile;
  // None without a signed-in cloud user; may throw (ignored).
  std::function<std::optional<CloudContact>()> cloudContact;
  // Another store on this device has the name (local modes only).
  std::function<bool(const QString& name, const QString& exceptStoreId)> isStoreNameTaken;
  // Uploads the picked photo file; the download address. A blocking cloud
  // call: tests only.
  std::function<Result<QString>(const QString& file)> uploadPhoto;
  // The same upload on a cloud worker; `done` gets the address on the UI
  // thread while `context` lives. The program's (saveLater uses it).
  std::function<void(const QString& file, QObject* context, std::function<void(Result<QString>)> done)>
      uploadPhotoLater;
  // Writes the profile: the local row, then the cloud or its queued action.
  std::function<Result<Unit>(const User&)> updateProfile;
  std::function<void(const User&)> applyStoreProfile;    // the session
  std::function<void(const User&)> setSyncStoreProfile;  // the cloud sync status
  std::function<QString()> now;                          // updatedAt text
};

class StoreSettingsController : public QObject {
  Q_OBJECT
 public:
  explicit StoreSettingsController(StoreSettingsDeps deps, QObject* parent = nullptr);
  const StoreSettingsState& state() const { return state_; }

  // Shows the local profile at once; the cloud's copy, when newer, follows
  // (reloaded) unless the form holds unsaved changes.
  void load();
  void setName(const QString& text);
  void setField(StoreField field, const QString& text);
  void setReceiptShowBadges(bool on);
  void setInvoiceVatRate(qint64 rate);
  void setInvoiceStampEnabled(bool on);
  void setInvoiceShowSaleDate(bool on);
  // False (state unchanged) when the bytes are no readable image.
  bool setLogoFromImage(const QByteArray& bytes);
  void clearLogo();
  void setPickedPhoto(const QString& file);
  // Failures: "failedToLoadData", "nameRequired", "storeNameRequired",
  // "localUserError_storeNameTaken", "imageUploadFailed", or the write's own.
  Result<Unit> save();
  // The same save with the photo uploaded on a cloud worker (uploadPhotoLater):
  // the state shows saving meanwhile, `done` gets the outcome on this thread.
  // Without a photo, or without uploadPhotoLater, it is save() answered at once.
  void saveLater(std::function<void(Result<Unit>)> done);

 signals:
  void changed();
  // The form was filled again from a profile the cloud brought.
  void reloaded();

 private:
  void loadLocal();
  std::optional<Error> refusal() const;
  // The save's write, the photo (when picked) uploaded to `uploaded` already, or in place when none.
  Result<Unit> saveNow(const std::optional<QString>& uploaded);
  void setState(StoreSettingsState s);
  StoreSettingsDeps deps_;
  StoreSettingsState state_;
};

// The account photo upload: refused outside cloud mode and offline; the
// photo goes under the account's photo folder as "UserImage_<ms>.jpg".
struct UploadProfileImageDeps {
  std::function<bool()> cloudModeActive;
  std::function<bool()> isConnected;
  std::function<std::optional<QString>()> accountId;  // the signed-in cloud account
  // Stores the file under the path; the download address.
  std::function<Result<QString>(const QString& path, const QString& localFile)> putFile;
  std::function<qint64()> nowMillis;
};
Result<QString> uploadProfileImage(const UploadProfileImageDeps& deps, const QString& localFile);

}  // namespace pos
