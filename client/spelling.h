#pragma once
// Spell checking in the user's language, from the hunspell dictionaries the
// package converts to the engine's format (qtwebengine_dictionaries/ beside
// the executable). Words added from the context menu are kept for the call
// only: the call reads its dictionaries from a folder of its own, where an
// added word rebuilds the dictionary it belongs to; the folder goes with the
// call.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QMenu;
class QWebEngineProfile;
class QWebEngineView;

class CSpelling : public QObject {
  Q_OBJECT
 public:
  // Before the engine starts: the engine reads the dictionaries' folder once.
  static void PrepareCallDictionaries();

  // The dictionary for the user's language, if there is one, checks every
  // editable field of the profile's pages.
  CSpelling(QWebEngineProfile* profile, QObject* parent);

  // "Add to dictionary" for the misspelled word under the pointer, after the
  // engine's suggestions for it at the top of the menu.
  void OnBeforeContextMenu(QWebEngineView* browser, QMenu* menu);

  // The dictionary in use, empty when none.
  QString Language() const { return m_language; }

 private:
  void AddWord(const QString& word);

  QPointer<QWebEngineProfile> m_profile;
  QString m_language;
  QStringList m_added;
  bool m_rebuilding = false;
};
