/*
 * Shows a tree of folders, optionally confined to a root, and ends with one chosen folder in
 * canonical form. Incoming paths may be composed or native and are converted before the file
 * system sees them. The root narrows what the tree displays, while IsInsideRoot enforces the limit
 * for selected, typed and newly made folders alike. SetRootFolder therefore belongs before
 * DoModal. OnOk writes the resulting path and display name just before it closes with IDOK_RESULT,
 * so they describe a choice only after that result.
 */
#include "dialogs/CFolderDialog.h"

#include "app/ParameterRules.h"
#include "common/NativePath.h"
#include "dialogs/DialogControls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace
{

QString ToNative(const QString& strPath)
{
    if (strPath.isEmpty())
    {
        return QString();
    }
    return QString::fromStdString(NativePath(strPath.toStdString()));
}

QString Shown(const QString& strPath)
{
    return QString::fromStdString(ShownPath(strPath.toStdString()));
}

} // namespace

CFolderDialog::CFolderDialog(const QString& strTitle, const QString& strInitialFolder,
                             QWidget* pOwner, unsigned nFlags)
    : QDialog(pOwner), m_strTitle(strTitle), m_nFlags(nFlags)
{
    // A start folder over the limit is ignored and the dialog opens without a preselection. The
    // limit applies to the text as given, before conversion.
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
    // The model spans the whole file system; a root set later changes the tree's view, not the
    // model, so the model can still resolve paths outside that root.
    m_pModel->setRootPath(QDir::rootPath());

    const auto make = [this](FolderControl eControl)
    { return CreateControl(RowOf(eControl), this); };
    m_pTree = static_cast<QTreeView*>(make(FolderControl::Tree));
    m_pTree->setModel(m_pModel);
    // Hides the columns after the name (size, type and date), which say little about folders.
    for (int nColumn = 1; nColumn < m_pModel->columnCount(); ++nColumn)
    {
        m_pTree->hideColumn(nColumn);
    }
    m_pTree->header()->hide();
    m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Has to follow setModel, which gives the view a new selection model; an earlier connection
    // would be to the old one.
    connect(m_pTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CFolderDialog::OnSelectionChanged);

    m_pStatus = static_cast<QLabel*>(make(FolderControl::StatusText));
    m_pStatus->setVisible((m_nFlags & BIF_STATUSTEXT) != 0);

    m_pEdit = static_cast<QLineEdit*>(make(FolderControl::FolderEdit));
    m_pEdit->setVisible((m_nFlags & BIF_EDITBOX) != 0);

    m_pOk = static_cast<QPushButton*>(make(FolderControl::Ok));
    m_pCancel = static_cast<QPushButton*>(make(FolderControl::Cancel));
    connect(m_pOk, &QPushButton::clicked, this, &CFolderDialog::OnOk);
    connect(m_pCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL_RESULT); });

    m_pNewFolder = static_cast<QPushButton*>(make(FolderControl::NewFolder));
    connect(m_pNewFolder, &QPushButton::clicked, this, &CFolderDialog::OnNewFolder);
    m_pNewFolderMessage = static_cast<QLabel*>(make(FolderControl::NewFolderMessage));
    m_pNewFolderMessage->setTextFormat(Qt::PlainText); // the operator's name quoted as typed
    m_pNewFolderMessage->setWordWrap(true);
    // nullopt means cancelled, which ends the matter silently. An empty name that was confirmed is
    // a real answer and gets a refusal message.
    m_fnAskName = [this](const QString& strPrompt) -> std::optional<QString>
    {
        bool bOk = false;
        const QString strName = QInputDialog::getText(this, QStringLiteral("New Folder"), strPrompt,
                                                      QLineEdit::Normal, QString(), &bOk);
        if (!bOk)
            return std::nullopt;
        return strName;
    };

    auto* pButtons = new QHBoxLayout;
    pButtons->addWidget(m_pNewFolder);
    pButtons->addStretch(1);
    pButtons->addWidget(m_pOk);
    pButtons->addWidget(m_pCancel);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pTitle);
    pLayout->addWidget(m_pStatus);
    pLayout->addWidget(m_pTree, 1);
    pLayout->addWidget(m_pEdit);
    pLayout->addWidget(m_pNewFolderMessage);
    pLayout->addLayout(pButtons);
    resize(360, 420);
}

// An empty path lifts the restriction and hides the new-folder button, as there is then no root to
// create in. A path that is not a folder returns false and leaves the earlier root in force.
bool CFolderDialog::SetRootFolder(const QString& strPath)
{
    if (strPath.isEmpty())
    {
        m_strRootFolder.clear();
        m_pTree->setRootIndex(QModelIndex());
        m_pNewFolder->setVisible(false);
        return true;
    }
    const QFileInfo info(ToNative(strPath));
    if (!info.isDir())
    {
        return false;
    }
    // Kept canonical because IsInsideRoot compares it as text with other canonical paths.
    m_strRootFolder = info.canonicalFilePath();
    m_pTree->setRootIndex(m_pModel->index(m_strRootFolder));
    m_pNewFolder->setVisible((m_nFlags & BIF_NEWFOLDER) != 0);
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
    // The closing "/" keeps siblings out: with the root "/data/a", "/data/ab" starts with the
    // root's text but not with "/data/a/". The root "/" already ends in one and must not get a
    // second.
    const QString strPrefix =
        m_strRootFolder.endsWith(QLatin1Char('/')) ? m_strRootFolder : m_strRootFolder + '/';
    return strCanonical.startsWith(strPrefix);
}

// Moves the tree to a folder if it exists and lies inside the root; otherwise returns false and
// leaves the selection as it was.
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
    // Indexes of the same row give the same path, so the first is enough.
    return m_pModel->filePath(selected.first());
}

QString CFolderDialog::GetStatusText() const
{
    return m_pStatus->text();
}

QString CFolderDialog::GetNewFolderMessage() const
{
    return m_pNewFolderMessage->text();
}

void CFolderDialog::OnNewFolder()
{
    if (m_strRootFolder.isEmpty() || (m_nFlags & BIF_NEWFOLDER) == 0)
        return;
    const std::optional<QString> strName =
        m_fnAskName(QStringLiteral("Name of the new folder in %1:").arg(Shown(m_strRootFolder)));
    if (strName)
        CreateFolderInRoot(*strName);
}

bool CFolderDialog::CreateFolderInRoot(const QString& strTyped)
{
    // Shows the reason and returns false, so that each failed check below can end with a single
    // return.
    auto Refuse = [this](const QString& strMessage)
    {
        m_pNewFolderMessage->setText(strMessage);
        m_pNewFolderMessage->setVisible(true);
        return false;
    };
    // The name becomes a job folder: one name directly inside the root, never a path.
    const QString strName = strTyped.trimmed();
    // The trimmed name is tested, so one made of blanks alone counts as empty; the message quotes
    // the text as typed.
    if (strName.isEmpty() || !IsJobFolderName(strName.toStdString()))
        return Refuse(QStringLiteral("\"%1\" is not a folder name: a name is not empty, not \".\" "
                                     "or \"..\", and has no \"/\", \"\\\" or control character.")
                          .arg(strTyped));
    const QString strPath = QDir(m_strRootFolder).filePath(strName);
    const QByteArray path = QFile::encodeName(strPath);
    // Counts encoded bytes, not characters, as one accented letter can take several. A size equal
    // to the capacity is refused too, which leaves a byte for the closing zero.
    if (path.size() >= PATH_CAPACITY)
        return Refuse(QStringLiteral("The folder \"%1\" cannot be created: its path would be "
                                     "longer than %2 bytes.")
                          .arg(strName, QString::number(PATH_CAPACITY - 1)));
    // mkdir makes one level and fails if the name is taken, so it needs no existence test
    // beforehand that another program could overtake. The process umask reduces the 0777.
    if (::mkdir(path.constData(), 0777) != 0)
    {
        // Saved at once, because the calls that build the message may change errno.
        const int nError = errno;
        if (nError == EEXIST)
            return Refuse(QStringLiteral("\"%1\" already exists in %2.")
                              .arg(strName, Shown(m_strRootFolder)));
        return Refuse(QStringLiteral("Unable to create folder \"%1\" in %2: %3")
                          .arg(strName, Shown(m_strRootFolder),
                               QString::fromLocal8Bit(std::strerror(nError))));
    }
    // Removes the refusal left by an earlier attempt.
    m_pNewFolderMessage->clear();
    m_pNewFolderMessage->setVisible(false);
    // The result is ignored: the folder has been created even if the tree cannot select it.
    SelectFolder(strPath);
    return true;
}

// The start folder is selected here and not in the constructor, so a root set in between is
// respected. It is selected again each time the dialog is shown.
void CFolderDialog::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    if (!m_strInitialFolder.isEmpty())
    {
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

// A typed name takes precedence over the tree selection. Bad typed text or a folder outside the
// root beeps and keeps the dialog open; no choice, a vanished folder or an overlong path closes it
// with IDERROR_RESULT.
void CFolderDialog::OnOk()
{
    QString strChosen = GetCurrentSelection();
    const QString strTyped = m_pEdit->isVisible() ? m_pEdit->text().trimmed() : QString();
    if (!strTyped.isEmpty())
    {
        // A relative name is taken from the selection, else the root, else the home directory:
        // with "/data/a" selected, "b" means "/data/a/b". An absolute path ignores the base.
        QString strBase = strChosen;
        if (strBase.isEmpty())
        {
            strBase = m_strRootFolder.isEmpty() ? QDir::homePath() : m_strRootFolder;
        }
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
    // canonicalFilePath is empty for a path that no longer exists, such as a folder removed after
    // the tree listed it.
    if (strCanonical.isEmpty() || !chosen.isDir())
    {
        done(IDERROR_RESULT);
        return;
    }
    // Needed for tree selections too: a link shown inside the root can resolve to a folder outside
    // it.
    if (!IsInsideRoot(strCanonical))
    {
        QApplication::beep();
        return;
    }
    if (strCanonical.toLocal8Bit().size() >= PATH_CAPACITY)
    {
        // Does not fit the path buffer of the result.
        done(IDERROR_RESULT);
        return;
    }
    m_strFolderPath = strCanonical;
    // The file system root "/" has no last name, so its full path serves as the display name.
    m_strDisplayName = chosen.fileName().isEmpty() ? strCanonical : chosen.fileName();
    done(IDOK_RESULT);
}
