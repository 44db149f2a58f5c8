#pragma once
// Connects the statistics page to the running application: one holder for
// the life of the scope (made on first read), its report run as a read job,
// reloaded after changes from other devices ("statistics"), emptied when the
// session's store account changes; "/statistics" shows StatisticsScreen.
// UI thread only.

namespace pos {

class AppComposition;
class AppScope;
class StatisticsNotifier;

StatisticsNotifier& statisticsNotifier(AppScope& scope);
void registerStatisticsScreen(AppComposition& composition);

}  // namespace pos
