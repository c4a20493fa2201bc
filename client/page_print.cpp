#include "client/page_print.h"

#include <QLoggingCategory>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineView>

#include "client/download_name.h"
#include "client/page_dialogs.h"

Q_LOGGING_CATEGORY(lcPrint, "vantrel.print", QtWarningMsg)

namespace {

constexpr const char* kPdfSuffix = ".pdf";

// The print dialog offers <home>/<document name>.pdf for a PDF file, taking
// off what it sees as an extension first. The page's title, made a plain file
// name so that a title cannot point the offer at another folder, with the
// extension the dialog takes off, so that a dot in the title stays.
QString DocumentName(const QString& title) {
  QString name = title;
  name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  name = QString::fromStdString(vantrel::SafeDownloadName(name.toStdString()));
  if (!name.endsWith(QLatin1String(kPdfSuffix), Qt::CaseInsensitive)) name += QLatin1String(kPdfSuffix);
  return name;
}

}  // namespace

CPagePrint::CPagePrint(QWebEngineView* view, CPageDialogs* dialogs)
    : QObject(view), m_view(view), m_dialogs(dialogs) {
  connect(view, &QWebEngineView::printRequested, this, &CPagePrint::OnPrintRequested);
  connect(view, &QWebEngineView::printFinished, this, &CPagePrint::OnFinished);
}

CPagePrint::~CPagePrint() = default;

void CPagePrint::OnPrintRequested() {
  // A page asking again while its dialog is up, or while the engine still
  // prints, gets the one it has.
  if (!m_dialogs || m_dialogs->Closing() || !m_view || m_dialog || m_printer) return;
  m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  m_printer->setDocName(DocumentName(m_view->title()));
  auto* dialog = new QPrintDialog(m_printer.get(), m_view->window());
  m_dialog = dialog;
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (result != QDialog::Accepted || !m_dialogs || m_dialogs->Closing() || !m_view) {
      m_printer.reset();
      return;
    }
    qCDebug(lcPrint) << "printing to" << (m_printer->outputFileName().isEmpty() ? m_printer->printerName()
                                                                                 : m_printer->outputFileName());
    m_view->print(m_printer.get());
  });
  // The call goes on while it is up.
  if (!m_dialogs->Show(dialog, m_view->page())) m_printer.reset();
}

void CPagePrint::OnFinished(bool ok) {
  qCDebug(lcPrint) << "printed" << ok;
  m_printer.reset();
}
