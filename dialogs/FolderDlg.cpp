/*
 * Lets the operator pick a folder from a tree or type one, and turns the choice into a canonical
 * path that exists, lies inside the root when one is set, and fits the result buffer. Paths given
 * by callers or typed go through ToNative, and the root test runs on canonical paths, so links and
 * ".." are resolved before comparing. OnOk prefers typed text to the tree selection. The stored
 * results change only in its success branch, so they survive a cancel or an error.
 */
#include "dialogs/FolderDlg.h"

#include "common/NativePath.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{

// An empty path stays empty instead of going to NativePath, so callers can keep testing isEmpty
// for "nothing given". The initial folder passes here twice, in the constructor and again in
// SelectFolder, so NativePath has to accept a path that is already native.
QString ToNative(const QString& strPath)
{
    if (strPath.isEmpty())
    {
        return QString();
    }
    return QString::fromStdString(NativePath(strPath.toStdString()));
}

} // namespace

CFolderDialog::CFolderDialog(const QString& strTitle, const QString& strInitialFolder,
                             QWidget* pOwner, unsigned nFlags)
    : QDialog(pOwner), m_strTitle(strTitle), m_nFlags(nFlags)
{
    // The length is that of the text as given, before conversion: 259 characters are kept, 260
    // leave the member empty and showEvent then selects nothing.
    if (strInitialFolder.size() <= MAX_INITIAL_FOLDER)
    {
        m_strInitialFolder = ToNative(strInitialFolder);
    }
    setWindowTitle(strTitle);
    setModal(true);

    auto* pTitle = new QLabel(strTitle, this);
    pTitle->setWordWrap(true);

    m_pModel = new QFileSystemModel(this);
    m_pModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // Starts the model's loading of the file system. It does not limit what can be browsed;
    // SetRootFolder does that through the view.
    m_pModel->setRootPath(QDir::rootPath());

    m_pTree = new QTreeView(this);
    m_pTree->setObjectName(QStringLiteral("folderTree"));
    m_pTree->setModel(m_pModel);
    for (int nColumn = 1; nColumn < m_pModel->columnCount(); ++nColumn)
    {
        m_pTree->hideColumn(nColumn);
    }
    m_pTree->header()->hide();
    m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Must follow setModel, which gives the tree the selection model connected here.
    connect(m_pTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CFolderDialog::OnSelectionChanged);

    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("statusText"));
    m_pStatus->setVisible((m_nFlags & BIF_STATUSTEXT) != 0);

    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QStringLiteral("folderEdit"));
    m_pEdit->setVisible((m_nFlags & BIF_EDITBOX) != 0);

    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setObjectName(QStringLiteral("1"));
    // With autoDefault off on both buttons, Enter in the edit box does not press one of them.
    m_pOk->setAutoDefault(false);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    m_pCancel->setAutoDefault(false);
    connect(m_pOk, &QPushButton::clicked, this, &CFolderDialog::OnOk);
    connect(m_pCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL_RESULT); });

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(m_pOk);
    pButtons->addWidget(m_pCancel);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pTitle);
    pLayout->addWidget(m_pStatus);
    pLayout->addWidget(m_pTree, 1);
    pLayout->addWidget(m_pEdit);
    pLayout->addLayout(pButtons);
    resize(360, 420);
}

bool CFolderDialog::SetRootFolder(const QString& strPath)
{
    if (strPath.isEmpty())
    {
        m_strRootFolder.clear();
        m_pTree->setRootIndex(QModelIndex());
        return true;
    }
    // Tested before anything is assigned, so a refused path leaves both the member and the tree as
    // they were.
    const QFileInfo info(ToNative(strPath));
    if (!info.isDir())
    {
        return false;
    }
    m_strRootFolder = info.canonicalFilePath();
    m_pTree->setRootIndex(m_pModel->index(m_strRootFolder));
    return true;
}

int CFolderDialog::DoModal()
{
    return exec();
}

bool CFolderDialog::IsInsideRoot(const QString& strCanonical) const
{
    if (m_strRootFolder.isEmpty())
    {
        return true;
    }
    if (strCanonical == m_strRootFolder)
    {
        return true;
    }
    // The closing slash keeps siblings out: with root "/data", "/data/a" matches "/data/" but
    // "/data2" does not. A root of "/" already ends in one.
    const QString strPrefix =
        m_strRootFolder.endsWith(QLatin1Char('/')) ? m_strRootFolder : m_strRootFolder + '/';
    return strCanonical.startsWith(strPrefix);
}

bool CFolderDialog::SelectFolder(const QString& strPath)
{
    const QFileInfo info(ToNative(strPath));
    if (!info.isDir() || !IsInsideRoot(info.canonicalFilePath()))
    {
        return false;
    }
    const QModelIndex index = m_pModel->index(info.canonicalFilePath());
    if (!index.isValid())
    {
        return false;
    }
    m_pTree->setCurrentIndex(index);
    // GetCurrentSelection reads the selection, not the current index, so the folder is selected
    // explicitly as the single choice.
    m_pTree->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    m_pTree->scrollTo(index);
    return true;
}

QString CFolderDialog::GetCurrentSelection() const
{
    const QModelIndexList selected = m_pTree->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
    {
        return QString();
    }
    return m_pModel->filePath(selected.first());
}

QString CFolderDialog::GetStatusText() const
{
    return m_pStatus->text();
}

void CFolderDialog::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (!m_strInitialFolder.isEmpty())
    {
        // Done on showing rather than in the constructor, so a root set in between counts: an
        // initial folder outside it is not selected.
        SelectFolder(m_strInitialFolder);
    }
}

void CFolderDialog::OnSelectionChanged()
{
    if ((m_nFlags & BIF_STATUSTEXT) != 0)
    {
        m_pStatus->setText(GetCurrentSelection());
    }
}

void CFolderDialog::OnOk()
{
    QString strChosen = GetCurrentSelection();
    const QString strTyped = m_pEdit->isVisible() ? m_pEdit->text().trimmed() : QString();
    if (!strTyped.isEmpty())
    {
        QString strBase = strChosen;
        if (strBase.isEmpty())
        {
            strBase = m_strRootFolder.isEmpty() ? QDir::homePath() : m_strRootFolder;
        }
        // A relative name is resolved against the selected folder, else the root, else the home
        // folder: "run1" with "/data" selected gives "/data/run1". An absolute name ignores the
        // base and still has to pass the root test.
        const QFileInfo typed(QDir(strBase).absoluteFilePath(ToNative(strTyped)));
        if (!typed.isDir() || !IsInsideRoot(typed.canonicalFilePath()))
        {
            // An invalid typed name: warn and stay open.
            QApplication::beep();
            return;
        }
        strChosen = typed.canonicalFilePath();
    }
    if (strChosen.isEmpty())
    {
        done(IDERROR_RESULT);
        return;
    }
    const QFileInfo chosen(strChosen);
    const QString strCanonical = chosen.canonicalFilePath();
    // The canonical path is empty when the folder has vanished since the tree listed it.
    if (strCanonical.isEmpty() || !chosen.isDir())
    {
        done(IDERROR_RESULT);
        return;
    }
    // Needed for tree choices too: a link shown below the root can lead outside it.
    if (!IsInsideRoot(strCanonical))
    {
        QApplication::beep();
        return;
    }
    // Counted in bytes of the local encoding, with one kept for the terminator: 259 bytes pass,
    // 260 do not.
    if (strCanonical.toLocal8Bit().size() >= PATH_CAPACITY)
    {
        // Does not fit the path buffer of the result.
        done(IDERROR_RESULT);
        return;
    }
    m_strFolderPath = strCanonical;
    // A file-system root such as "/" has no file name, so its path serves as the display name.
    m_strDisplayName = chosen.fileName().isEmpty() ? strCanonical : chosen.fileName();
    done(IDOK_RESULT);
}
