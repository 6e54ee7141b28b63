#pragma once
// CFolderDialog: the folder picker around a file-system tree. It keeps its owner, title, browse
// flags, an optional root folder (the tree starts there and nothing outside it can be chosen),
// an optional initial folder, and the results of the last OK: the selected path and the
// selected item's display name. Paths may be given in the program's composed form ("C:/Data");
// results are native file-system paths. With a root and BIF_NEWFOLDER, "New Folder..." creates
// a folder directly inside the root and selects it.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

class CFolderDialog : public QDialog
{
    Q_OBJECT

public:
    // Browse flags.
    static constexpr unsigned BIF_RETURNONLYFSDIRS = 0x0001; // file-system folders only
    static constexpr unsigned BIF_STATUSTEXT = 0x0004; // show the selected path as status text
    static constexpr unsigned BIF_EDITBOX = 0x0010;    // an edit box for a typed folder name
    // "New Folder...": a new folder directly inside the root (shown only while a root is set).
    static constexpr unsigned BIF_NEWFOLDER = 0x0040;

    // Results of DoModal.
    static constexpr int IDOK_RESULT = 1;
    static constexpr int IDCANCEL_RESULT = 2;
    static constexpr int IDERROR_RESULT = -1;

    // Longest initial folder kept; a longer one is refused (no folder preselected).
    static constexpr int MAX_INITIAL_FOLDER = 259;
    // Capacity of the selected path and display name, terminator included.
    static constexpr int PATH_CAPACITY = 260;

    // Asks for the name of a new folder; nullopt when the operator cancels.
    using NameQuestion = std::function<std::optional<QString>(const QString& strPrompt)>;

    explicit CFolderDialog(const QString& strTitle, const QString& strInitialFolder = QString(),
                           QWidget* pOwner = nullptr, unsigned nFlags = BIF_RETURNONLYFSDIRS);

    // The tree starts at strPath; an empty path removes the root. False (root unchanged) when
    // the path is not an existing folder.
    bool SetRootFolder(const QString& strPath);
    QString GetRootFolder() const { return m_strRootFolder; }

    // Opens the picker modally: IDOK_RESULT with a folder chosen (selected path and display name
    // updated), IDCANCEL_RESULT when cancelled (both kept), IDERROR_RESULT when no path could be
    // had from the choice.
    int DoModal();

    QString GetFolderPath() const { return m_strFolderPath; }
    QString GetFolderDisplayName() const { return m_strDisplayName; }
    QString GetInitialFolder() const { return m_strInitialFolder; }
    unsigned GetFlags() const { return m_nFlags; }

    // Selects a folder in the tree as the operator would; false when it is not an existing
    // folder or lies outside the root.
    bool SelectFolder(const QString& strPath);
    // The folder currently selected in the tree, empty when none.
    QString GetCurrentSelection() const;
    // The status text shown under the tree (with BIF_STATUSTEXT).
    QString GetStatusText() const;

    // Replaces the name box of "New Folder..." (tests).
    void SetNameQuestion(NameQuestion fnQuestion) { m_fnAskName = std::move(fnQuestion); }
    // Why the last "New Folder..." created nothing; empty after one that did.
    QString GetNewFolderMessage() const;

protected:
    void showEvent(QShowEvent* pEvent) override;

private slots:
    void OnOk();
    void OnSelectionChanged();
    void OnNewFolder();

private:
    bool IsInsideRoot(const QString& strCanonical) const;
    // Creates strName directly inside the root and selects it; false, with the reason shown,
    // when the name is no folder name, exists already or the folder cannot be created.
    bool CreateFolderInRoot(const QString& strName);

    QString m_strTitle;
    QString m_strInitialFolder;
    QString m_strRootFolder; // native, canonical; empty: the whole file system
    unsigned m_nFlags = 0;
    QString m_strFolderPath;
    QString m_strDisplayName;

    QFileSystemModel* m_pModel = nullptr;
    QTreeView* m_pTree = nullptr;
    QLabel* m_pStatus = nullptr;
    QLineEdit* m_pEdit = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pNewFolder = nullptr;
    QLabel* m_pNewFolderMessage = nullptr;
    NameQuestion m_fnAskName;
};
