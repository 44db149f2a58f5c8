#pragma once
// Qt's own texts (file and print dialogs, standard buttons, shortcuts) in the
// interface language: installs Qt's translation file "qtbase_<code>.qm" from
// the given folder (Qt's translations folder by default) and removes the one
// of the previous language. English, or a language whose file is missing,
// leaves Qt's English texts. UI thread only.

#include <QString>
#include <memory>

class QTranslator;

namespace pos {

class QtTranslations {
 public:
  explicit QtTranslations(QString folder = {});
  ~QtTranslations();
  QtTranslations(const QtTranslations&) = delete;
  QtTranslations& operator=(const QtTranslations&) = delete;

  // True when a translation of the language is installed afterwards.
  bool use(const QString& languageCode);
  QString installedLanguage() const { return installed_; }
  QString folder() const { return folder_; }

 private:
  void remove();
  QString folder_;
  std::unique_ptr<QTranslator> translator_;
  QString installed_;
};

}  // namespace pos
