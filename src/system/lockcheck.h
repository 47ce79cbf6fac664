#pragma once

#include <QCoreApplication>
#include <QString>

// Whether one of the tool's locks, its install's output, or the folder that holds them can be used: it must
// belong to this user, so that no other account can make a start skip its work, wait for nothing, or lead
// root's side of sudo to a file of its choosing. A failed check names the path and what is wrong with it.
class LockCheck
{
    Q_DECLARE_TR_FUNCTIONS(LockCheck)

public:
    enum class Fault
    {
        None,
        CannotOpen, // the system refused: `error` says why
        SymbolicLink,
        NotRegularFile,
        NotFolder,
        OtherOwner,
        WrongMode
    };

    LockCheck() = default;
    LockCheck(QString path, Fault fault, uint number = 0);
    // The system's refusal; ELOOP from an open that follows no link is a link at the path.
    static LockCheck cannotOpen(const QString &path, int error);
    // An open of the path that failed with `error`, told by what is there when that says more: another
    // user's file refuses this user with "Permission denied".
    static LockCheck openFailed(const QString &path, int error);

    // A file the tool has open: a regular file of this user.
    static LockCheck openedFile(const QString &path, int descriptor);
    // A file at the path, as it is now: none, or a regular file of this user.
    static LockCheck fileAt(const QString &path);
    // A folder of this user's own at the path, made with the mode 0700 when there is none: a folder (no link
    // to one), of this user, that no one else can enter or write.
    static LockCheck ownFolder(const QString &path);

    bool passed() const { return m_fault == Fault::None; }
    Fault fault() const { return m_fault; }
    const QString &path() const { return m_path; }
    // The problem as a clause that names the path, "/run/lock/update_check-1000 belongs to another user
    // (uid 1001)": in the board's language, and as the journal keeps it.
    QString reason() const;
    QString untranslatedReason() const;

private:
    QString words(bool translated) const;

    QString m_path;
    Fault m_fault = Fault::None;
    uint m_number = 0; // the owner's uid, or the mode found
    QString m_systemError;
};
