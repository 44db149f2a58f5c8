#include <gtest/gtest.h>

#include <QString>
#include <optional>

#include "data/entities/transaction.h"
#include "data/entities/user.h"
#include "data/shared_optional.h"

namespace pos {
namespace {

User profile(const QString& name) {
  User u;
  u.id = QStringLiteral("store-1");
  u.name = name;
  return u;
}

// A sale copied for the history list or a receipt keeps the one profile it
// was given, and two sales compare as their profiles' values do.
TEST(SharedOptional, CopiesShareTheValueAndCompareByValue) {
  Transaction a;
  a.createdBy = profile(QStringLiteral("Shop"));
  const Transaction copy = a;
  EXPECT_TRUE(copy.createdBy.sharesWith(a.createdBy));
  EXPECT_EQ(copy.createdBy->name, QStringLiteral("Shop"));

  Transaction sameValue;
  sameValue.createdBy = std::optional<User>(profile(QStringLiteral("Shop")));
  EXPECT_FALSE(sameValue.createdBy.sharesWith(a.createdBy));
  EXPECT_EQ(sameValue, a);

  struct Case {
    const char* name;
    SharedOptional<User> other;
    bool equal;
  };
  const Case cases[] = {
      {"another name", profile(QStringLiteral("Other")), false},
      {"none", std::nullopt, false},
      {"none from an empty optional", std::optional<User>(), false},
      {"the same value", profile(QStringLiteral("Shop")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.other == a.createdBy, c.equal);
    EXPECT_EQ(a.createdBy == c.other, c.equal);
  }

  // Dropping one copy leaves the others as they were.
  Transaction dropped = copy;
  dropped.createdBy.reset();
  EXPECT_FALSE(dropped.createdBy.has_value());
  EXPECT_TRUE(dropped.createdBy == std::nullopt);
  EXPECT_EQ(copy.createdBy->name, QStringLiteral("Shop"));
  EXPECT_EQ(dropped.createdBy.value_or(profile(QStringLiteral("Fallback"))).name, QStringLiteral("Fallback"));
  EXPECT_THROW((void)dropped.createdBy.value(), std::bad_optional_access);
  EXPECT_NE(dropped, copy);
}

}  // namespace
}  // namespace pos
