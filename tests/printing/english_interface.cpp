// The printing tests read English messages: run them with the interface in
// English (the app's default is Arabic).
#include <gtest/gtest.h>
#include <QLocale>

#include "shell/i18n/translate.h"

namespace {
class EnglishInterface : public ::testing::Environment {
 public:
  void SetUp() override { pos::setInterfaceLocale(QLocale(QLocale::English)); }
};
const auto* const kEnglish = ::testing::AddGlobalTestEnvironment(new EnglishInterface);
}  // namespace
