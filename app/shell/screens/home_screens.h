#pragma once
// Puts the home shell, the start screen and the section pages into the
// router's registry. The entry calls installHomeScreens() once before the
// start-up gate is shown (it also loads the interface fonts).
//
// A subsystem registers the page of its section the same way, before or
// after this call (the later registration of a pattern wins, and this call
// never replaces a page that was registered before it):
//   ScreenRegistry::instance().registerScreen("/customers",
//       [](const RouteContext& ctx) { return new CustomersScreen(*ctx.scope); });
// Until then the section shows SectionPlaceholderScreen: its icon and title.

#include <QString>
#include <QWidget>

namespace pos {

void installHomeScreens();

// The page of a section whose screen is not built yet: the section's icon and
// translated title, and "Coming soon"; nothing that pretends to work.
class SectionPlaceholderScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SectionPlaceholderScreen(const QString& path, QWidget* parent = nullptr);
  QString title() const { return title_; }

 private:
  QString title_;
};

}  // namespace pos
