/*
 * Shows two lists fed by the engine's models and turns the user's selection into one answer to the
 * request. Selection changes go through OnChosen, which keeps the choice to a single source and
 * the Share button in step with it. Closing the dialog settles nothing by itself: Answer has to be
 * called once the dialog has finished, and its first call decides.
 */
#include "client/screen_picker.h"

#if VANTREL_HAS_SOURCE_PICKER

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPicker, "vantrel.picker", QtWarningMsg)

namespace {

constexpr const char* kChooseSource = QT_TRANSLATE_NOOP("ScreenPicker", "Choose what to share with this call:");
constexpr const char* kScreens = QT_TRANSLATE_NOOP("ScreenPicker", "Screens");
constexpr const char* kWindows = QT_TRANSLATE_NOOP("ScreenPicker", "Windows");
constexpr const char* kShare = QT_TRANSLATE_NOOP("ScreenPicker", "&Share");

// The constants above are only marked for the translation tools; the lookup happens here, and its
// context must match the one they were marked with.
QString Tr(const char* text) { return QCoreApplication::translate("ScreenPicker", text); }

QJsonArray Names(const QAbstractItemModel* model) {
  QJsonArray names;
  for (int row = 0; model && row < model->rowCount(); ++row) names.append(model->index(row, 0).data().toString());
  return names;
}

QListView* SourceList(QAbstractListModel* model, const QString& name, QWidget* parent) {
  auto* list = new QListView(parent);
  list->setObjectName(name);
  list->setAccessibleName(name);
  // The engine's models: the names the desktop gives, kept current while the
  // dialog is up (a window opened or closed meanwhile comes and goes).
  list->setModel(model);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return list;
}

}  // namespace

// The request is copied into the dialog because it is answered only after the constructor has
// returned.
CScreenPicker::CScreenPicker(const QWebEngineDesktopMediaRequest& request, const QString& caption, QWidget* parent)
    : QDialog(parent), m_request(request) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Tr(kChooseSource), this));
  layout->addWidget(new QLabel(Tr(kScreens), this));
  m_screens = SourceList(request.screensModel(), QStringLiteral("screens"), this);
  layout->addWidget(m_screens);
  layout->addWidget(new QLabel(Tr(kWindows), this));
  m_windows = SourceList(request.windowsModel(), QStringLiteral("windows"), this);
  layout->addWidget(m_windows);
  auto* buttons = new QDialogButtonBox(this);
  m_share = buttons->addButton(Tr(kShare), QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // Nothing is chosen until the user chooses, and a stray Enter or Escape
  // shares nothing.
  m_share->setEnabled(false);
  // A push button in a dialog is auto-default, so with the focus on it Share would take over Enter
  // from Cancel.
  m_share->setAutoDefault(false);
  cancel->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A view gets its selection model in setModel, so these connections must come after SourceList
  // and would be lost if a list were given another model.
  for (QListView* list : {m_screens, m_windows}) {
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, list] { OnChosen(list); });
  }
  m_screens->setFocus();
  resize(420, 420);
  // The level is read once, here: switching the category on later does not make an open dialog log
  // its changes.
  if (lcPicker().isDebugEnabled()) {
    LogSources();
    for (QAbstractItemModel* model : {m_screens->model(), m_windows->model()}) {
      for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(model, change, this, &CScreenPicker::LogSources);
      }
      connect(model, &QAbstractItemModel::dataChanged, this, &CScreenPicker::LogSources);
      connect(model, &QAbstractItemModel::modelReset, this, &CScreenPicker::LogSources);
    }
  }
}

void CScreenPicker::LogSources() {
  const QJsonObject sources{{QStringLiteral("screens"), Names(m_screens->model())},
                            {QStringLiteral("windows"), Names(m_windows->model())}};
  qCDebug(lcPicker).noquote() << "sources:" << QJsonDocument(sources).toJson(QJsonDocument::Compact);
}

void CScreenPicker::OnChosen(QListView* in) {
  // One source: a choice in one list clears the other's.
  QListView* other = in == m_screens ? m_windows : m_screens;
  // Clearing the other list calls this method again for that list. It has no selection by then, so
  // the inner call clears nothing and the recursion ends.
  if (in->selectionModel()->hasSelection()) other->selectionModel()->clearSelection();
  // Both lists are read afresh, since the change may have been a deselection that leaves nothing
  // to share.
  m_share->setEnabled(m_screens->selectionModel()->hasSelection() || m_windows->selectionModel()->hasSelection());
}

// Relies on result(), which QDialog sets before it emits finished. A second call returns false and
// leaves the request alone, even if the first one gave a source.
bool CScreenPicker::Answer() {
  if (m_answered) return false;
  m_answered = true;
  const QModelIndexList screen = m_screens->selectionModel()->selectedIndexes();
  const QModelIndexList window = m_windows->selectionModel()->selectedIndexes();
  // An accepted dialog can still have no selection, if the chosen row went away; it then falls
  // through to the cancel below.
  if (result() == QDialog::Accepted && screen.size() == 1) {
    m_request.selectScreen(screen.first());
    return true;
  }
  if (result() == QDialog::Accepted && window.size() == 1) {
    m_request.selectWindow(window.first());
    return true;
  }
  m_request.cancel();
  return false;
}

#endif
