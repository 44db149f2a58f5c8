// The redirect guard as a table of (state, flags, location) -> redirect.

#include <gtest/gtest.h>

#include "shell/router/route_guard.h"
#include "shell/router/route_table.h"

namespace pos {
namespace {

// Checks the redirect guard and the route table as plain functions, without a router or a window.
// Small builders put together a session state, and each row pairs one with flags and a location.
// The loop turns the location into its pattern through matchLocation, hands state, flags and
// pattern to routeGuard and compares the answer with the row. The guard rows therefore lean on the
// table's matching too, and the second test checks that matching and the permissions by
// themselves. Rows share no state, so one can be added or moved without touching the others.
User store() {
  User u;
  u.id = "store-1";
  return u;
}

// The default grants selling and nothing else. The permission rows rely on this: a cashier made
// without the second argument must be turned away from expenses, returns and product editing. The
// storeId equals the id given by store(), so person and store belong together.
LocalUser person(LocalUserRole role, LocalPermissions permissions = {LocalPermission::sell}) {
  LocalUser u;
  u.id = "luser-1";
  u.storeId = "store-1";
  u.username = "amine";
  u.role = role;
  u.permissions = permissions;
  return u;
}

// Fills in both the store and the person, which is what the rows below treat as fully signed in.
// States with nobody at the till come from the SessionState factories instead.
SessionState signedIn(AppMode mode, LocalUserRole role, LocalPermissions permissions = {LocalPermission::sell}) {
  SessionState s;
  s.mode = mode;
  s.user = store();
  s.localUser = person(role, permissions);
  return s;
}

SessionState loading() { return SessionState::initial(); }
SessionState standaloneOwner() { return signedIn(AppMode::standalone, LocalUserRole::owner); }
SessionState seller() { return signedIn(AppMode::standalone, LocalUserRole::cashier); }
SessionState linkedSignedOut() { return SessionState::localSignIn(AppMode::linked); }
// Built on a signed-in owner, so the row shows that a waiting code holds back even a session that
// could otherwise stay on /home.
SessionState withCode() { return standaloneOwner().withPendingRecoveryCode(QString("ABCD-EFGH")); }
// The fourth argument is what makes the count due. The same owner without it stays on /home, while
// this one is sent to /cash-count.
SessionState cashCountDue() { return standaloneOwner().copyWithUser({}, {}, {}, true); }
// Takes only a store and no local user. The row for it expects /statistics to stay open, although
// no permission was granted anywhere.
SessionState cloudOwner() { return SessionState::cloudSession(store()); }
SessionState cloudSellersSignedOut() { return SessionState::cloudLocalSignIn(); }

// One case of the table. A null redirect and "/" are different expectations: null means the guard
// gives no answer, while "/" means it names the splash, as it does for a loading session that is
// already there.
struct Row {
  const char* name;
  SessionState state;
  GuardFlags flags;
  const char* location;
  const char* redirect;  // nullptr: stay
};

// With no arguments this is the quiet case: the splash time has passed and nothing else is raised.
// The arguments are handed to GuardFlags by position, so their order must follow its fields.
GuardFlags flags(bool splash = true, bool deleted = false, bool update = false) {
  return GuardFlags{splash, deleted, update};
}

// The guard sees the matched pattern, as the router gives it.
QString patternOf(const char* location) {
  // For example, /products/product-edit/12 becomes /products/product-edit/:id. A location outside
  // the table, such as /nowhere, gives a null string, and the two unknown-location rows feed
  // exactly that to the guard.
  const auto m = matchLocation(QString::fromLatin1(location));
  return m ? m->pattern : QString();
}

// The order of the rules is pinned by rows where two of them apply at once: with deleted and
// update both raised the answer is /store-deleted, and a signed-out session with an update due
// gets /update-required, not the sign-in. Changing the order in the guard breaks these rows.
TEST(RouteGuard, FollowsItsOrder) {
  const Row rows[] = {
      // 2: splash until the session is loaded and the minimum has passed.
      {"loading", loading(), flags(), "/home", "/"},
      {"loading at splash stays", loading(), flags(), "/", "/"},
      {"splash timer pending", standaloneOwner(), flags(false), "/home", "/"},
      // 3: store deleted on the host, before everything else, even an update.
      {"deleted before update", SessionState::localSignIn(AppMode::linked), flags(true, true, true), "/local/sign-in",
       "/store-deleted"},
      {"deleted notice stays", linkedSignedOut(), flags(true, true), "/store-deleted", nullptr},
      {"deleted ignored for standalone", standaloneOwner(), flags(true, true), "/home", nullptr},
      // 4, 5: update required.
      {"update required", standaloneOwner(), flags(true, false, true), "/", "/update-required"},
      {"update required over sign-in", linkedSignedOut(), flags(true, false, true), "/local/sign-in",
       "/update-required"},
      {"update screen stays", standaloneOwner(), flags(true, false, true), "/update-required", nullptr},
      {"update no longer required", standaloneOwner(), flags(), "/update-required", "/"},
      // 6: a recovery code waits.
      {"recovery code first", withCode(), flags(), "/home", "/local/recovery-code"},
      {"recovery code stays", withCode(), flags(), "/local/recovery-code", nullptr},
      // 7: nobody signed in.
      {"forgot allowed signed out", linkedSignedOut(), flags(), "/local/forgot", nullptr},
      {"sign-in stays", linkedSignedOut(), flags(), "/local/sign-in", nullptr},
      {"switch-user to sign-in", linkedSignedOut(), flags(), "/switch-user", "/local/sign-in"},
      {"error to sign-in", linkedSignedOut(), flags(), "/error", "/local/sign-in"},
      {"owner set-up", SessionState::ownerSetup(AppMode::standalone), flags(), "/home", "/local/setup"},
      {"owner set-up stays", SessionState::ownerSetup(AppMode::standalone), flags(), "/local/setup", nullptr},
      {"no mode to start", SessionState::signedOut(), flags(), "/", "/start"},
      {"no mode connect-pc allowed", SessionState::signedOut(), flags(), "/start/connect-pc", nullptr},
      {"no mode cloud sign-in allowed", SessionState::signedOut(), flags(), "/sign-in", nullptr},
      {"no mode local sign-in to start", SessionState::signedOut(), flags(), "/local/sign-in", "/start"},
      {"cloud sellers signed out", cloudSellersSignedOut(), flags(), "/start", "/local/sign-in"},
      // 8: cash count due.
      {"cash count due", cashCountDue(), flags(), "/home", "/cash-count"},
      {"cash count stays", cashCountDue(), flags(), "/cash-count", nullptr},
      // 9: signed in, signed-out pages and a finished count lead home.
      {"finished cash count", standaloneOwner(), flags(), "/cash-count", "/home"},
      {"start when signed in", standaloneOwner(), flags(), "/start", "/home"},
      {"sign-in when signed in", standaloneOwner(), flags(), "/local/sign-in", "/home"},
      {"recovery screen without code", standaloneOwner(), flags(), "/local/recovery-code", "/home"},
      {"switch-user stays signed in", standaloneOwner(), flags(), "/switch-user", nullptr},
      {"error stays signed in", standaloneOwner(), flags(), "/error", nullptr},
      // 10: section permissions.
      {"seller without expenses", seller(), flags(), "/expenses", "/no-permission"},
      {"seller without cash drawer", seller(), flags(), "/cash-drawer", "/no-permission"},
      {"seller without editing", seller(), flags(), "/products/product-edit/12", "/no-permission"},
      {"seller without editing a bad id", seller(), flags(), "/products/product-edit/abc", "/no-permission"},
      {"seller without returns", seller(), flags(), "/transactions/transaction-detail/5/sale-return", "/no-permission"},
      {"seller with reports",
       signedIn(AppMode::standalone, LocalUserRole::cashier, {LocalPermission::sell, LocalPermission::viewReports}),
       flags(), "/statistics", nullptr},
      {"seller on products list", seller(), flags(), "/products", nullptr},
      {"seller on catalog settings", seller(), flags(), "/account/catalog-settings", "/no-permission"},
      {"owner on expenses", standaloneOwner(), flags(), "/expenses", nullptr},
      {"owner without permissions", signedIn(AppMode::linked, LocalUserRole::owner, {}), flags(), "/inventory",
       nullptr},
      {"cloud account open to all", cloudOwner(), flags(), "/statistics", nullptr},
      // 11, 12.
      {"root to home", standaloneOwner(), flags(), "/", "/home"},
      {"owner editing a bad id stays", standaloneOwner(), flags(), "/products/product-edit/abc", nullptr},
      {"unknown location stays", standaloneOwner(), flags(), "/nowhere", nullptr},
      {"unknown location signed out", SessionState::signedOut(), flags(), "/nowhere", "/start"},
  };
  // Rows use EXPECT and not ASSERT, so a failing one does not hide those after it, and its name is
  // printed to find it in the table.
  for (const Row& r : rows) {
    const auto got = routeGuard(r.state, r.flags, patternOf(r.location));
    // The expected value is wrapped in an optional, so a guard that gives no answer counts as a
    // mismatch and an empty result is not dereferenced.
    if (r.redirect) {
      EXPECT_EQ(got, std::optional<QString>(QString::fromLatin1(r.redirect))) << r.name;
    } else {
      EXPECT_EQ(got, std::nullopt) << r.name << " -> " << got.value_or("").toStdString();
    }
  }
}

TEST(RouteTable, PatternsAndPermissions) {
  // The query is cut off before matching: the id comes out as 12, not as 12?from=list.
  const auto edit = matchLocation("/products/product-edit/12?from=list");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->pattern, "/products/product-edit/:id");
  EXPECT_EQ(edit->params.value("id"), "12");
  // The stack lists the parents first. Its paths carry the real values, whereas stackPatterns
  // holds the same levels with their placeholders.
  EXPECT_EQ(edit->stackPaths, QStringList({"/products", "/products/product-edit/12"}));
  const auto stock = matchLocation("/products/product-detail/7/stock");
  ASSERT_TRUE(stock);
  // Three levels: the list, the product and its stock.
  EXPECT_EQ(stock->stackPatterns.size(), 3);
  EXPECT_EQ(matchLocation("/account/store-settings/sellers")->pattern, "/account/store-settings/sellers");
  EXPECT_EQ(matchLocation("/inventory/99")->pattern, "/inventory/:countId");
  EXPECT_FALSE(matchLocation("/nowhere"));
  // A trailing slash makes no difference to the match.
  EXPECT_EQ(matchLocation("/products/")->pattern, "/products");
  EXPECT_EQ(matchLocation("/products/product-create?barcode=123")->query.queryItemValue("barcode"), "123");

  // The lookup takes the pattern and not the real path, which is why the guard is given patterns
  // as well.
  EXPECT_EQ(permissionForLocation("/transactions/transaction-detail/:id/sale-return"), LocalPermission::returnSale);
  // The permission follows what the page does, not its section: this one sits under /account but
  // needs the right to manage products.
  EXPECT_EQ(permissionForLocation("/account/product-file-management"), LocalPermission::manageProducts);
  EXPECT_EQ(permissionForLocation("/suppliers"), LocalPermission::managePurchases);
  EXPECT_EQ(permissionForLocation("/home"), std::nullopt);
  // Looking at a product needs no permission, while the editing rows above turn the same seller
  // away.
  EXPECT_EQ(permissionForLocation("/products/product-detail/:id"), std::nullopt);
}

}  // namespace
}  // namespace pos
