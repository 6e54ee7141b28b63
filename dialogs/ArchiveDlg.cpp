/*
 * Lets the operator edit the archive folders, file tag and file time on a private copy of the
 * settings. Picking a folder changes just the folder member and its label; the two text fields are
 * read when OK is pressed, and OnOk then hands all four values to ApplyArchiveEntry together. The
 * job folder depends on the data folder, which has to be set and exist before a job can be picked.
 * Run gives the copy back to the caller after acceptance.
 */
#include "dialogs/ArchiveDlg.h"

#include "app/Configuration.h"
#include "app/ParameterRules.h"
#include "common/ConsoleTexts.h"
#include "common/NativePath.h"
#include "common/TextFormat.h"
#include "dialogs/CFolderDialog.h"
#include "dialogs/DialogControls.h"
#include "dialogs/PathLabel.h"
#include "transport/MessageLog.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

constexpr const char* DATA_FOLDER_MISSING_MESSAGE =
    "ERROR - The data folder does not exist; choose it again before the job folder!";

} // namespace

ArchiveDlg::ArchiveDlg(const ConfigurationSettings& settings, MessageLog* pLog, QWidget* pParent)
    : ParameterDlg(pParent, TableOf(ArchiveControl{}).pchWindowId,
                   QStringLiteral("Archive Parameters")),
      m_settings(settings), m_pLog(pLog), m_strDataFolder(settings.strDataFolder),
      m_strJobFolder(settings.strJobFolder)
{
    // An empty result stands for "no change" to both callers, whether the picker was cancelled,
    // ended with an error or could not take the root.
    m_fnChooseFolder = [this](const QString& strTitle, const QString& strRoot)
    {
        // Inside the data folder a job folder can also be made on the spot.
        CFolderDialog picker(strTitle, QString(), this,
                             CFolderDialog::BIF_RETURNONLYFSDIRS | CFolderDialog::BIF_NEWFOLDER);
        // If the root cannot be set, the picker is not opened at all; otherwise it would offer the
        // whole file system where a restricted choice was asked for.
        if (!strRoot.isEmpty() && !picker.SetRootFolder(strRoot))
            return QString();
        if (picker.DoModal() != CFolderDialog::IDOK_RESULT)
            return QString();
        return picker.GetFolderPath();
    };

    // The static_casts below are unchecked: each control's table row has to create the widget type
    // named in the cast.
    const auto make = [this](ArchiveControl eControl)
    { return CreateControl(RowOf(eControl), this); };
    m_pDataButton = static_cast<QPushButton*>(make(ArchiveControl::DataFolderButton));
    m_pJobButton = static_cast<QPushButton*>(make(ArchiveControl::JobFolderButton));
    connect(m_pDataButton, &QPushButton::clicked, this, &ArchiveDlg::OnDataFolder);
    connect(m_pJobButton, &QPushButton::clicked, this, &ArchiveDlg::OnJobFolder);

    m_pDataLabel = static_cast<PathLabel*>(make(ArchiveControl::DataFolder));
    m_pJobLabel = static_cast<PathLabel*>(make(ArchiveControl::JobFolder));
    for (PathLabel* pLabel : {m_pDataLabel, m_pJobLabel})
    {
        pLabel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        pLabel->setMinimumWidth(Units().X(120));
    }
    m_pFileTag = static_cast<QLineEdit*>(make(ArchiveControl::FileTag));
    m_pFileTime = static_cast<QLineEdit*>(make(ArchiveControl::FileTime));
    m_pFileTime->setMaximumWidth(Units().X(40));

    auto* pGrid = new QGridLayout;
    pGrid->setHorizontalSpacing(Units().X(4));
    pGrid->setVerticalSpacing(Units().Y(4));
    pGrid->addWidget(m_pDataButton, 0, 0);
    pGrid->addWidget(m_pDataLabel, 0, 1);
    pGrid->addWidget(m_pJobButton, 1, 0);
    pGrid->addWidget(m_pJobLabel, 1, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("File Tag:"), this), 2, 0);
    pGrid->addWidget(m_pFileTag, 2, 1);
    pGrid->addWidget(new QLabel(QStringLiteral("File Time (s):"), this), 3, 0);
    pGrid->addWidget(m_pFileTime, 3, 1, Qt::AlignLeft);
    pGrid->setColumnStretch(1, 1);

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    GetOkButton()->setMinimumWidth(Units().X(50));
    pButtons->addWidget(GetOkButton());

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(Units().X(7), Units().Y(7), Units().X(7), Units().Y(7));
    pLayout->addLayout(pGrid);
    pLayout->addStretch(1);
    pLayout->addLayout(pButtons);

    // Needs both labels, so it comes after the controls are made.
    ShowFolders();
    m_pFileTag->setText(QString::fromStdString(m_settings.strFileTag));
    m_pFileTime->setText(QString::number(m_settings.nFileTime));

    SetTemplateSize(TEMPLATE_WIDTH_DLU, TEMPLATE_HEIGHT_DLU);
}

// Without a log the message is dropped, so the handlers can report errors without testing the
// pointer themselves.
void ArchiveDlg::Log(std::string_view strMessage, LogLevel level)
{
    if (m_pLog != nullptr)
        m_pLog->LogMessage(strMessage, level);
}

// Refreshes both labels from the members. The data folder may be stored in composed form and is
// converted for display; the job folder is a bare name and needs no conversion.
void ArchiveDlg::ShowFolders()
{
    // Folders are shown as the file system names them.
    m_pDataLabel->setText(
        m_strDataFolder.empty() ? QString() : QString::fromStdString(NativePath(m_strDataFolder)));
    m_pJobLabel->setText(QString::fromStdString(m_strJobFolder));
}

void ArchiveDlg::OnDataFolder()
{
    // The empty root leaves this choice unrestricted, unlike the job folder's.
    const QString strChosen =
        m_fnChooseFolder(QStringLiteral("Select Folder for Data Archival"), QString());
    if (strChosen.isEmpty())
        return;
    // A relative folder would be taken from wherever the console was started.
    const std::string strFolder = strChosen.toStdString();
    // Tested before the member is assigned, so a refused choice leaves the earlier folder and its
    // label in place.
    if (!IsAbsoluteDataFolder(strFolder))
    {
        Log(FormatText("%s --> %s; the data folder stays %s", DATA_FOLDER_NOT_ABSOLUTE_MESSAGE,
                       strFolder.c_str(),
                       m_strDataFolder.empty() ? "(none)" : ShownPath(m_strDataFolder).c_str()),
            LogLevel::Error);
        return;
    }
    m_strDataFolder = strFolder;
    ShowFolders();
}

void ArchiveDlg::OnJobFolder()
{
    if (m_strDataFolder.empty())
    {
        Log(texts::DATA_FOLDER_BEFORE_JOB_FOLDER, LogLevel::Error);
        return;
    }
    // The stored text may be a composed "C:\..." path, which the file system calls would not find,
    // hence the conversion first.
    const QFileInfo dataFolder(QString::fromStdString(NativePath(m_strDataFolder)));
    if (!dataFolder.isDir())
    {
        Log(DATA_FOLDER_MISSING_MESSAGE, LogLevel::Error);
        return;
    }
    // Canonical form, with links resolved, because the parent of the chosen folder is compared
    // with this text below.
    const QString strRoot = dataFolder.canonicalFilePath();
    const QString strChosen =
        m_fnChooseFolder(QStringLiteral("Select Job for Data Archival"), strRoot);
    if (strChosen.isEmpty())
        return;
    // The archive writes into data folder / job name: only a folder directly inside the data
    // folder can be kept by its name.
    const QFileInfo chosen(strChosen);
    // With the root "/home/u/Data", "/home/u/Data/Job1" passes because its parent equals the root.
    // "/home/u/Data/Job1/Sub" fails, its parent being Job1, and so does the root itself, whose
    // parent is "/home/u". A link that leads out of the data folder fails too, since its resolved
    // parent differs.
    if (!chosen.isDir() || QFileInfo(chosen.canonicalFilePath()).path() != strRoot ||
        !IsJobFolderName(chosen.fileName().toStdString()))
    {
        Log(JOB_FOLDER_NOT_CHILD_MESSAGE, LogLevel::Error);
        return;
    }
    m_strJobFolder = chosen.fileName().toStdString();
    ShowFolders();
}

// Passes the entries on as typed, the file time still as text, so reading and correcting them is
// left to ApplyArchiveEntry. The dialog closes as accepted in every case; it does not stay open
// over a bad entry.
void ArchiveDlg::OnOk()
{
    ArchiveEntry entry;
    entry.strDataFolder = m_strDataFolder;
    entry.strJobFolder = m_strJobFolder;
    entry.strFileTag = m_pFileTag->text().toStdString();
    entry.strFileTime = m_pFileTime->text().toStdString();
    ApplyArchiveEntry(entry, m_settings, m_pLog);
    accept();
}

// Works on the dialog's own copy: when the operator closes the dialog without OK, the caller's
// settings stay untouched and the result is false.
bool ArchiveDlg::Run(QWidget* pParent, ConfigurationSettings& settings, MessageLog& log)
{
    ArchiveDlg dlg(settings, &log, pParent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    settings = dlg.GetSettings();
    return true;
}
