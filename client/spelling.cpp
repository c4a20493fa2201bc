/*
 * Chooses a spelling dictionary for the user's language and lets words be added to it while the
 * process runs. PrepareCallDictionaries fills a temporary folder with links to the shipped
 * dictionaries and points the engine's variable at it, so it has to run before the engine looks
 * for them. The constructor then picks the language, the context menu offers the word, and AddWord
 * rebuilds that one dictionary inside the folder. The shipped files are not changed, and added
 * words go with the folder.
 */
#include "client/spelling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

namespace {

constexpr const char* kDictionariesVariable = "QTWEBENGINE_DICTIONARIES_PATH";
constexpr const char* kDictionariesFolder = "qtwebengine_dictionaries";
// Where Debian's hunspell packages put the sources of the dictionaries.
constexpr const char* kHunspellFolder = "/usr/share/hunspell";

// Lives as long as the process; removed when it ends normally.
std::unique_ptr<QTemporaryDir>& CallFolder() {
  static std::unique_ptr<QTemporaryDir> folder;
  return folder;
}

// The shipped dictionaries, where the engine would look for them.
QString ShippedFolder() {
  // Once PrepareCallDictionaries has set the variable, this returns the call's folder, which is
  // why that method asks for the shipped one first.
  const QString given = qEnvironmentVariable(kDictionariesVariable);
  if (!given.isEmpty()) return given;
  const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kDictionariesFolder);
  if (QFileInfo(beside).isDir()) return beside;
  return QLibraryInfo::path(QLibraryInfo::DataPath) + QLatin1Char('/') + QLatin1String(kDictionariesFolder);
}

// Empty when no folder could be prepared; the menu takes that as a sign that words cannot be
// added.
QString CallFolderPath() { return CallFolder() ? CallFolder()->path() : QString(); }

// "en-US" for the user's "en_US.UTF-8", or the first dictionary of the same
// language ("en-GB" for "en"); empty where none fits.
QString DictionaryFor(const QStringList& available) {
  // Exact names are tried for all the user's languages before near ones: with de-AT and en-US
  // wanted, and de-DE and en-US present, the result is en-US.
  for (const QString& wanted : QLocale::system().uiLanguages()) {
    if (available.contains(wanted)) return wanted;
  }
  for (const QString& wanted : QLocale::system().uiLanguages()) {
    const QString language = wanted.section(QLatin1Char('-'), 0, 0);
    for (const QString& name : available) {
      if (name.section(QLatin1Char('-'), 0, 0) == language) return name;
    }
  }
  return {};
}

QStringList Available() {
  QStringList names;
  const QString folder = CallFolderPath().isEmpty() ? ShippedFolder() : CallFolderPath();
  for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.bdic")}, QDir::Files)) {
    // "en-US.bdic" gives "en-US". A half-built "en-US.bdic.new" does not match the filter.
    names << file.completeBaseName();
  }
  return names;
}

// A word hunspell can take as one line of a .dic file.
bool PlainWord(const QString& word) {
  if (word.isEmpty() || word.size() > 100) return false;
  for (const QChar c : word) {
    // In a .dic file a slash starts the affix flags, and a line break would start another entry.
    if (c.isSpace() || c == QLatin1Char('/') || c.category() == QChar::Other_Control) return false;
  }
  return true;
}

}  // namespace

void CSpelling::PrepareCallDictionaries() {
  const QString shipped = ShippedFolder();
  const QFileInfoList files = QDir(shipped).entryInfoList({QStringLiteral("*.bdic")}, QDir::Files);
  if (files.isEmpty()) return;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The runtime directory is preferred; the general temporary one serves where it is unset or not
  // a directory.
  const QString base = runtime.isEmpty() || !QFileInfo(runtime).isDir() ? QDir::tempPath() : runtime;
  auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vantrel-dictionaries-XXXXXX"));
  if (!folder->isValid()) return;
  for (const QFileInfo& file : files) {
    // Links are enough, since a rebuilt dictionary replaces its link and not the file behind it.
    QFile::link(file.absoluteFilePath(), folder->filePath(file.fileName()));
  }
  qputenv(kDictionariesVariable, QFile::encodeName(folder->path()));
  // Keeps the folder beyond this method; a QTemporaryDir deletes its directory when it is
  // destroyed.
  CallFolder() = std::move(folder);
}

CSpelling::CSpelling(QWebEngineProfile* profile, QObject* parent) : QObject(parent), m_profile(profile) {
  if (!profile) return;
  m_language = DictionaryFor(Available());
  // An empty language also keeps the menu entries away later.
  if (m_language.isEmpty()) return;
  profile->setSpellCheckLanguages({m_language});
  profile->setSpellCheckEnabled(true);
}

void CSpelling::OnBeforeContextMenu(QWebEngineView* browser, QMenu* menu) {
  const QWebEngineContextMenuRequest* request = browser ? browser->lastContextMenuRequest() : nullptr;
  if (!request || m_language.isEmpty() || request->misspelledWord().isEmpty()) return;
  // The engine's menu starts with its suggestions for the word; the entry
  // to add the word follows them.
  const QStringList suggestions = request->spellCheckerSuggestions();
  const QList<QAction*> actions = menu->actions();
  qsizetype after = 0;
  // Counts the suggestions at the top. For "their", "there", separator it stops at 2, and the new
  // entry goes in front of the separator.
  while (after < actions.size() && !actions[after]->isSeparator() && suggestions.contains(actions[after]->text())) {
    ++after;
  }
  // Null when the menu holds nothing but suggestions; insertAction then appends.
  QAction* before = after < actions.size() ? actions[after] : nullptr;
  if (after == 0) {
    auto* none = new QAction(tr("No spelling suggestions"), menu);
    none->setEnabled(false);
    menu->insertAction(before, none);
  }
  const QString word = request->misspelledWord();
  auto* add = new QAction(tr("&Add to dictionary"), menu);
  // AddWord counts on the call's folder being there, and this is where that is tested. The entry
  // stays visible but grey when the word cannot be taken or a rebuild is running.
  add->setEnabled(PlainWord(word) && !m_rebuilding && !CallFolderPath().isEmpty());
  connect(add, &QAction::triggered, this, [this, word] { AddWord(word); });
  menu->insertAction(before, add);
  // Sets the spelling entries apart from the rest, unless the engine's own separator already does.
  if (before && !before->isSeparator()) menu->insertSeparator(before);
}

void CSpelling::AddWord(const QString& word) {
  if (!m_profile || m_rebuilding || !PlainWord(word) || m_added.contains(word)) return;
  const QString converter =
      QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/qwebengine_convert_dict");
  // Hunspell names its files with an underscore: "en-US" becomes "en_US". The replacement works on
  // a copy, so m_language keeps its hyphen.
  const QString source = QStringLiteral("%1/%2").arg(QLatin1String(kHunspellFolder), QString(m_language).replace(
                                                                                           QLatin1Char('-'), QLatin1Char('_')));
  if (!QFileInfo(converter).isExecutable() || !QFileInfo::exists(source + QStringLiteral(".dic")) ||
      !QFileInfo::exists(source + QStringLiteral(".aff"))) {
    return;
  }
  // The call's copy of the hunspell source with the call's words, made into
  // the engine's format beside the others; the engine reads it again when
  // the language is set anew.
  const QString folder = CallFolderPath();
  const QString stem = folder + QLatin1Char('/') + QFileInfo(source).fileName();
  QFile original(source + QStringLiteral(".dic"));
  if (!original.open(QIODevice::ReadOnly)) return;
  // The first line of a .dic file is its word count, so it is read apart from the words and
  // written anew: 1000 with two added words becomes 1002.
  const QByteArray count = original.readLine();
  const QByteArray rest = original.readAll();
  // Each rebuild starts from the untouched source, so the words added earlier have to be written
  // again along with the new one.
  QStringList words = m_added;
  words << word;
  QFile copy(stem + QStringLiteral(".dic"));
  if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  copy.write(QByteArray::number(count.trimmed().toLongLong() + words.size()) + '\n');
  copy.write(rest);
  // Without the line break the first added word would run into the last one of the source.
  if (!rest.endsWith('\n')) copy.write("\n");
  for (const QString& added : words) copy.write(added.toUtf8() + '\n');
  copy.close();
  // A link cannot be made over an existing name, and an earlier rebuild may have left one.
  QFile::remove(stem + QStringLiteral(".aff"));
  QFile::link(source + QStringLiteral(".aff"), stem + QStringLiteral(".aff"));
  const QString built = folder + QLatin1Char('/') + m_language + QStringLiteral(".bdic");
  // Built under another name, so the dictionary in use stays whole until the converter has
  // succeeded.
  const QString fresh = built + QStringLiteral(".new");
  // The rebuilds share their file names, so a second one must not start during the first.
  m_rebuilding = true;
  auto* convert = new QProcess(this);
  convert->setProcessChannelMode(QProcess::MergedChannels);
  // The converter's messages are discarded, errors included, because both channels are merged.
  convert->setStandardOutputFile(QProcess::nullDevice());
  connect(convert, &QProcess::finished, this, [this, convert, word, built, fresh](int code, QProcess::ExitStatus status) {
    convert->deleteLater();
    m_rebuilding = false;
    if (status != QProcess::NormalExit || code != 0 || !m_profile) {
      QFile::remove(fresh);
      return;
    }
    // QFile::rename does not overwrite, so the old entry goes first. At the first rebuild that is
    // the link, and removing it leaves the shipped file alone.
    QFile::remove(built);
    if (!QFile::rename(fresh, built)) return;
    // Recorded only after success: a word whose build failed can be tried again and does not slip
    // into the next build.
    m_added << word;
    // An empty list also turns checking off.
    m_profile->setSpellCheckLanguages({});
    m_profile->setSpellCheckLanguages({m_language});
    m_profile->setSpellCheckEnabled(true);
  });
  convert->start(converter, {stem + QStringLiteral(".dic"), fresh});
}
