/*
 * Hands tests one dialog's internals, reached through a reference, and keeps no state of its own,
 * so the dialog has to outlive it. Getters that return references or pointers lead into the dialog
 * itself: what a test writes there is what the dialog's next step reads. The other calls pass
 * straight on to the dialog's own methods, so a test can prepare fields, run one step and look at
 * the fields again.
 */
#pragma once

#include "checkrunenvdialog.h"

#include <QTimer>

// Lets the tests reach the dialog's private state and steps. Construct it right after the dialog: it
// holds the start-up flow back, so that a test drives only the part it checks.
class DialogTestAccess
{
public:
    explicit DialogTestAccess(CheckRunEnvDialog &dialog) : m_dialog(dialog)
    {
        // The timer fires from the event loop, so stopping it here works only while that loop has
        // not yet run. A dialog without a timer of this name is left as it is.
        if (auto *startTimer = dialog.findChild<QTimer *>(QStringLiteral("startCheckTimer")))
            startTimer->stop();
    }

    QProcess *cpLibsCmd() const { return m_dialog.m_cpLibsCmd; }
    QList<QProcess *> processes() const
    {
        return {m_dialog.m_getKernelVersioCmd,
                m_dialog.m_uninstallKernelVersioCmd,
                m_dialog.m_updateKernelVersioCmd,
                m_dialog.m_cpDriverCmd,
                m_dialog.m_cpLibsCmd,
                m_dialog.m_aptInstallCmd,
                m_dialog.m_cpCmd};
    }
    bool processFinished() const { return m_dialog.m_processFinished; }
    void setProcessFinished(bool finished) { m_dialog.m_processFinished = finished; }
    void startProcess(QProcess *process, const QString &program, QList<QString> arguments)
    {
        m_dialog.startProcess(process, program, arguments);
    }

    CheckRunEnvThread *thread() const { return m_dialog.m_thread; }
    bool updateKernel() { return m_dialog.updateKernel(); }
    bool installDistributionPackages() { return m_dialog.installDistributionPackages(); }

    bool autoMode() const { return m_dialog.m_autoMode; }
    QStringList payloadFolders() const
    {
        // The order here is Kernel, Driver, Lib, AutoRun, which is not the order of sections().
        return {m_dialog.m_kernelDir, m_dialog.m_driverDir, m_dialog.m_libDir, m_dialog.m_autoRunDir};
    }
    void pointPayloadFoldersAt(const QString &dir)
    {
        // Only the four paths change and no folder is created; "/tmp/x" gives "/tmp/x/Kernel", so
        // `dir` comes without a trailing slash.
        m_dialog.m_kernelDir = dir + QStringLiteral("/Kernel");
        m_dialog.m_driverDir = dir + QStringLiteral("/Driver");
        m_dialog.m_libDir = dir + QStringLiteral("/Lib");
        m_dialog.m_autoRunDir = dir + QStringLiteral("/AutoRun");
    }
    void pointPayloadFoldersAtApplicationDir() { m_dialog.pointPayloadFoldersAtApplicationDir(); }

    QJsonObject &otaResult() { return m_dialog.m_otaResult; }
    OtaResultState readOtaResult() { return m_dialog.readOtaResult(); }

    QString &updateConfigPath() { return m_dialog.m_updateConfigPath; }
    QJsonObject &updateConfig() { return m_dialog.m_updateConfig; }
    void loadUpdateConfig() { m_dialog.loadUpdateConfig(); }
    // In the order of the file's sections as the update runs them: Kernel, AutoRun, Apt_Get, Driver, Lib.
    QList<UpdateSection> sections() const
    {
        return {m_dialog.m_kernelSection, m_dialog.m_autoRunSection, m_dialog.m_aptGetSection,
                m_dialog.m_driverSection, m_dialog.m_libSection};
    }
    QList<QJsonObject *> sectionObjects()
    {
        // Same order as sections(), so one index means the same section in both lists: 2 is
        // Apt_Get.
        return {&m_dialog.m_kernelObj, &m_dialog.m_autoRunObj, &m_dialog.m_aptGetObj, &m_dialog.m_driverObj,
                &m_dialog.m_libObj};
    }

private:
    CheckRunEnvDialog &m_dialog;
};
