#pragma once
// The page of "/start": how this device runs the program (standalone, linked
// to the store's computer, or cloud), the stores that already exist on this
// device, and the one-time notice of a linked store its computer deleted.
// Wide (from 860 logical pixels) it sets the three mode cards side by side;
// narrow it shows a compact standalone card and two option tiles.
//
// The users subsystem provides the store list and the session actions:
//   StartScreenServices s;
//   s.listLocalStores = [repo] { ...repo->listLocalStores()... };
//   s.openStore = [controller](const QString& id) { controller->openLocalStore(id); };
//   s.startStandalone = [controller] { controller->startStandaloneStore(); };
//   s.isLinked = [lan](const QString& id) { return lan->pairedHostOf(id).has_value(); };
//   setStartScreenServices(scope, s);

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "data/result.h"
#include "shell/widgets/shared_panels.h"

class QLabel;
class QVBoxLayout;

namespace pos {

class AppButton;
class AppScope;
class AuthScaffold;
class ElidedLabel;

struct StartStoreEntry {
  QString storeId;
  std::optional<QString> storeName;
};

struct StartScreenServices {
  // Stores with an owner on this device, newest first; a failure is an empty list.
  std::function<Result<QList<StartStoreEntry>>()> listLocalStores;
  std::function<bool(const QString& storeId)> isLinked;
  // Opens the store's session; the route guard moves on. Failures show nothing.
  std::function<void(const QString& storeId)> openStore;
  std::function<void()> startStandalone;
};
// Held by the application scope (the users wiring sets them when the
// session of the scope starts); empty until then.
void setStartScreenServices(AppScope& scope, StartScreenServices services);
const StartScreenServices& startScreenServices(AppScope& scope);

inline constexpr int kStartWideWidth = 860;

// The store name key: trimmed, white-space runs made one blank, lower-cased.
QString storeNameKey(const std::optional<QString>& name);
// The subtitle of each entry: the resume hint, preceded by the mode label and
// " • " when another entry shares its name key.
QStringList storeSubtitles(const QList<StartStoreEntry>& entries, const std::function<bool(const QString&)>& isLinked);

// A thin line, the text in small faint type, a thin line.
class SectionLabel : public QWidget {
  Q_OBJECT
 public:
  explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
};

// A rounded tappable row: icon in a tinted square, bold title, subtitle, and
// a chevron towards the end of the line.
class OptionTile : public QFrame {
  Q_OBJECT
 public:
  OptionTile(char16_t icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QString title() const;
  QString subtitle() const;

 signals:
  void tapped();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* title_;
  ElidedLabel* subtitle_;
};

class FeatureChip : public RoundedBox {
  Q_OBJECT
 public:
  FeatureChip(char16_t icon, const QString& text, QWidget* parent = nullptr);
};

struct ModeCardSpec {
  char16_t icon = 0;
  QString title, description, actionLabel;
  std::function<void()> onAction;
  bool highlighted = false;
  bool compact = false;
  QVector<QPair<char16_t, QString>> features;
};

class ModeCard : public QFrame {
  Q_OBJECT
 public:
  explicit ModeCard(const ModeCardSpec& spec, QWidget* parent = nullptr);
  AppButton* actionButton() const { return button_; }
  bool highlighted() const { return highlighted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppButton* button_;
  bool highlighted_;
  bool compact_;
};

class StartScreen : public QWidget {
  Q_OBJECT
 public:
  explicit StartScreen(AppScope& scope, QWidget* parent = nullptr);
  bool isWide() const { return wide_; }
  const QList<StartStoreEntry>& stores() const { return stores_; }
  AuthScaffold* scaffold() const { return scaffold_; }
  QWidget* content() const { return content_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild(bool wide);
  QWidget* buildHeader(bool wide, QWidget* parent);
  QWidget* buildStoreList(bool wide, QWidget* parent);
  QWidget* buildRemovedNotice(QWidget* parent);
  QWidget* buildModeRow(QWidget* parent);
  QWidget* buildModeColumn(QWidget* parent);
  ModeCardSpec standaloneSpec(bool compact) const;
  void pushRoute(const QString& location);

  AppScope& scope_;
  const StartScreenServices services_;
  AuthScaffold* scaffold_;
  QWidget* host_;
  QWidget* content_ = nullptr;
  QList<StartStoreEntry> stores_;
  std::optional<QString> removedNotice_;
  bool wide_ = false;
  bool built_ = false;
};

}  // namespace pos
