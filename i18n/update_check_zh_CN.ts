<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CheckAndRunWidget</name>
    <message>
        <source>CheckAndRunWidget</source>
        <translation>CheckAndRunWidget</translation>
    </message>
</context>
<context>
    <name>CheckRunEnvDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Checking and Updating the system environment. After the end, the system will auto reboot if necessary.</source>
        <translation>正在检查并更新系统环境。完成后，系统将根据需要自动重启。</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>“%1”后缺少值。</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>未知选项“%1”。</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>意外的参数“%1”。</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; is an option of &apos;--journal&apos;.</source>
        <translation>“--%1”是“--journal”的选项。</translation>
    </message>
    <message>
        <source>Usage: %1 [options]</source>
        <translation>用法：%1 [选项]</translation>
    </message>
    <message>
        <source>After an update of the camera application, brings the board into line, then
reboots it or starts the application.
Qt&apos;s own options (-platform, -display, -style and the like) are accepted too.</source>
        <translation>在相机应用程序更新后，使主板与之保持一致，
然后重启主板或启动该应用程序。
也接受 Qt 自身的选项（-platform、-display、-style 等）。</translation>
    </message>
    <message>
        <source>1: auto mode, as the autostart entry starts the program; it ends by itself when its work is done. Any other value: manual mode, the dialog stays open.</source>
        <translation>1：自动模式，即自启动项启动程序的方式；工作完成后程序自行结束。其他任何值：手动模式，对话框保持打开。</translation>
    </message>
    <message>
        <source>value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Shows this help and ends.</source>
        <translation>显示此帮助并结束。</translation>
    </message>
    <message>
        <source>Shows the version and ends.</source>
        <translation>显示版本并结束。</translation>
    </message>
    <message>
        <source>Tells what happened in each start, from the journal FILE (the one beside the result file when none is given, with its older part), and what the next start will do. Runs no command and changes nothing.</source>
        <translation>根据日志文件 FILE（未指定时为结果文件旁的日志及其较早部分）说明每次启动发生了什么，以及下次启动将做什么。不运行任何命令，也不做任何更改。</translation>
    </message>
    <message>
        <source>With --journal: only the last N starts.</source>
        <translation>与 --journal 一起使用：仅最近 N 次启动。</translation>
    </message>
    <message>
        <source>With --journal: every command of each start, not only their count.</source>
        <translation>与 --journal 一起使用：列出每次启动的每条命令，而不仅是数量。</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; takes a number of starts from 1 up.</source>
        <translation>“--%1”需要一个从 1 起的启动次数。</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; does not name a time: %2</source>
        <translation>“--%1”不是一个时间：%2</translation>
    </message>
    <message>
        <source>&apos;--journal&apos;, &apos;--status&apos; and &apos;--retry&apos; go one at a time.</source>
        <translation>“--journal”、“--status”和“--retry”一次只能用一个。</translation>
    </message>
    <message>
        <source>&apos;--%1&apos; is an option of &apos;--journal&apos; and &apos;--status&apos;.</source>
        <translation>“--%1”是“--journal”和“--status”的选项。</translation>
    </message>
    <message>
        <source>&apos;--retry&apos; takes the names of sections (Kernel, AutoRun, Apt_Get, Driver, Lib) and LegacyPreparation, not &apos;%1&apos;.</source>
        <translation>“--retry”接受部分的名称（Kernel、AutoRun、Apt_Get、Driver、Lib）和 LegacyPreparation，而不是“%1”。</translation>
    </message>
    <message>
        <source>Prints the board&apos;s state as one line of key=value pairs (state, the sections due and given up, the attempt, an owed restart, the version the board came from, the latest failure), for inventory scripts. Runs no command and changes nothing.</source>
        <translation>以一行 key=value 对输出板子的状态（状态、待执行和已放弃的部分、尝试次数、欠下的重启、板子原来的版本、最近的失败），供清点脚本使用。不运行任何命令，也不做任何更改。</translation>
    </message>
    <message>
        <source>Arms the given SECTIONs (all that were given up, without names) for the next start, once the cause of their failure is mended, and says what that start will do. Run it as the desktop user the tool runs as; it refuses while a start runs.</source>
        <translation>在失败原因排除后，为下一次启动重新安排给定的 SECTION（不带名称时为所有已放弃的部分），并说明该次启动将做什么。请以运行本工具的桌面用户身份运行；有启动正在运行时会拒绝。</translation>
    </message>
    <message>
        <source>With --journal: only start N.</source>
        <translation>与 --journal 一起：只显示第 N 次启动。</translation>
    </message>
    <message>
        <source>With --journal: only the starts in which something failed.</source>
        <translation>与 --journal 一起：只显示有失败的启动。</translation>
    </message>
    <message>
        <source>With --journal: only the starts from TIME on (2024-03-30, &quot;2024-03-30 14:05&quot;, 14:05, today, yesterday, -2h, -30min, as journalctl takes it).</source>
        <translation>与 --journal 一起：只显示从 TIME 起的启动（2024-03-30、“2024-03-30 14:05”、14:05、today、yesterday、-2h、-30min，与 journalctl 的写法相同）。</translation>
    </message>
    <message>
        <source>With --journal: only the starts up to TIME.</source>
        <translation>与 --journal 一起：只显示到 TIME 为止的启动。</translation>
    </message>
    <message>
        <source>With --journal or --status: the same as JSON.</source>
        <translation>与 --journal 或 --status 一起：以 JSON 输出相同内容。</translation>
    </message>
    <message>
        <source>With --journal: no colour, even on a terminal.</source>
        <translation>与 --journal 一起：不使用颜色，即使在终端上。</translation>
    </message>
    <message>
        <source>With --journal: no pager, even on a terminal.</source>
        <translation>与 --journal 一起：不使用分页程序，即使在终端上。</translation>
    </message>
    <message>
        <source>With --journal or --status: a journal to read, copied off a board, say.</source>
        <translation>与 --journal 或 --status 一起：要读取的日志，例如从板子上复制下来的。</translation>
    </message>
    <message>
        <source>With --retry: Kernel, AutoRun, Apt_Get, Driver, Lib or LegacyPreparation.</source>
        <translation>与 --retry 一起：Kernel、AutoRun、Apt_Get、Driver、Lib 或 LegacyPreparation。</translation>
    </message>
</context>
<context>
    <name>CommandWords</name>
    <message>
        <source>the package was not found</source>
        <translation>找不到该软件包</translation>
    </message>
    <message>
        <source>the camera&apos;s storage is full</source>
        <translation>相机存储空间已满</translation>
    </message>
    <message>
        <source>the system refused it</source>
        <translation>系统拒绝了该操作</translation>
    </message>
    <message>
        <source>a file is missing</source>
        <translation>缺少文件</translation>
    </message>
    <message>
        <source>another installation was running</source>
        <translation>另一个安装正在进行</translation>
    </message>
    <message>
        <source>saving the changes to the camera&apos;s storage</source>
        <translation>正在将更改保存到相机存储</translation>
    </message>
    <message>
        <source>restarting the camera</source>
        <translation>正在重启相机</translation>
    </message>
    <message>
        <source>removing an old start-up entry</source>
        <translation>正在删除旧的启动项</translation>
    </message>
    <message>
        <source>linking the library %1</source>
        <translation>正在链接库 %1</translation>
    </message>
    <message>
        <source>unloading the driver %1</source>
        <translation>正在卸载驱动 %1</translation>
    </message>
    <message>
        <source>installing the system package %1</source>
        <translation>正在安装系统软件包 %1</translation>
    </message>
    <message>
        <source>completing an interrupted installation of system packages</source>
        <translation>正在完成被中断的系统软件包安装</translation>
    </message>
    <message>
        <source>installing the new kernel</source>
        <translation>正在安装新内核</translation>
    </message>
    <message>
        <source>copying the library %1</source>
        <translation>正在复制库 %1</translation>
    </message>
    <message>
        <source>copying the driver %1</source>
        <translation>正在复制驱动 %1</translation>
    </message>
    <message>
        <source>copying the system setting file %1</source>
        <translation>正在复制系统设置文件 %1</translation>
    </message>
    <message>
        <source>copying the start-up entry %1</source>
        <translation>正在复制启动项 %1</translation>
    </message>
    <message>
        <source>copying %1</source>
        <translation>正在复制 %1</translation>
    </message>
    <message>
        <source>running %1</source>
        <translation>正在运行 %1</translation>
    </message>
    <message>
        <source>the changes could not be saved to the camera&apos;s storage</source>
        <translation>无法将更改保存到相机存储</translation>
    </message>
    <message>
        <source>the camera could not be restarted</source>
        <translation>无法重启相机</translation>
    </message>
    <message>
        <source>an old start-up entry could not be removed</source>
        <translation>无法删除旧的启动项</translation>
    </message>
    <message>
        <source>the library %1 could not be linked</source>
        <translation>无法链接库 %1</translation>
    </message>
    <message>
        <source>the driver %1 could not be unloaded</source>
        <translation>无法卸载驱动 %1</translation>
    </message>
    <message>
        <source>%1 could not be installed</source>
        <translation>无法安装 %1</translation>
    </message>
    <message>
        <source>an interrupted installation of system packages could not be completed</source>
        <translation>无法完成被中断的系统软件包安装</translation>
    </message>
    <message>
        <source>the new kernel could not be installed</source>
        <translation>无法安装新内核</translation>
    </message>
    <message>
        <source>the library %1 could not be copied</source>
        <translation>无法复制库 %1</translation>
    </message>
    <message>
        <source>the driver %1 could not be copied</source>
        <translation>无法复制驱动 %1</translation>
    </message>
    <message>
        <source>the system setting file %1 could not be copied</source>
        <translation>无法复制系统设置文件 %1</translation>
    </message>
    <message>
        <source>the start-up entry %1 could not be copied</source>
        <translation>无法复制启动项 %1</translation>
    </message>
    <message>
        <source>%1 could not be copied</source>
        <translation>无法复制 %1</translation>
    </message>
    <message>
        <source>%1 did not succeed</source>
        <translation>%1未成功</translation>
    </message>
    <message>
        <source>it could not be started</source>
        <translation>无法启动</translation>
    </message>
    <message>
        <source>it did not end within %1 s</source>
        <translation>未在 %1 秒内结束</translation>
    </message>
    <message>
        <source>it was stopped</source>
        <translation>已被中止</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>错误 %1</translation>
    </message>
</context>
<context>
    <name>Failure</name>
    <message>
        <source>Failed: %1</source>
        <translation>失败：%1</translation>
    </message>
    <message>
        <source>Refused: %1</source>
        <translation>已拒绝：%1</translation>
    </message>
    <message>
        <source>the %1 folder is missing: %2</source>
        <translation>缺少 %1 文件夹：%2</translation>
    </message>
    <message>
        <source>no kernel package to install in %1</source>
        <translation>%1 中没有可安装的内核软件包</translation>
    </message>
    <message>
        <source>the file name is not valid UTF-8: %1</source>
        <translation>文件名不是有效的 UTF-8：%1</translation>
    </message>
    <message>
        <source>the link leads to no file: %1</source>
        <translation>该链接未指向任何文件：%1</translation>
    </message>
    <message>
        <source>the link leads out of the payload: %1 -&gt; %2</source>
        <translation>该链接指向更新内容之外：%1 -&gt; %2</translation>
    </message>
    <message>
        <source>not a regular file: %1</source>
        <translation>不是普通文件：%1</translation>
    </message>
    <message>
        <source>the file cannot be read: %1</source>
        <translation>无法读取该文件：%1</translation>
    </message>
    <message>
        <source>the file is missing: %1</source>
        <translation>缺少该文件：%1</translation>
    </message>
    <message>
        <source>the folder cannot be read: %1</source>
        <translation>无法读取该文件夹：%1</translation>
    </message>
    <message>
        <source>the link&apos;s target was neither copied nor present: %1</source>
        <translation>链接的目标既未复制也不存在：%1</translation>
    </message>
</context>
<context>
    <name>Job</name>
    <message>
        <source>not enough free space for the new files in %1: %2 bytes free, %3 bytes needed (a margin of %4 bytes included); nothing is changed.</source>
        <translation>%1 中没有足够的可用空间存放新文件：可用 %2 字节，需要 %3 字节（含 %4 字节余量）；不做任何更改。</translation>
    </message>
</context>
<context>
    <name>JobRunner</name>
    <message>
        <source>%1 is left for the next start: a command of it did not end within its time limit.</source>
        <translation>%1 留待下次启动：其中一条命令未在时限内结束。</translation>
    </message>
</context>
<context>
    <name>KernelJob</name>
    <message>
        <source>%1; the installed kernel is kept.</source>
        <translation>%1；保留已安装的内核。</translation>
    </message>
    <message>
        <source>The installed kernel is kept: %1 was not installed.</source>
        <translation>保留已安装的内核：%1 未被安装。</translation>
    </message>
    <message>
        <source>The kernel installation takes longer than expected. Do not switch off the camera.</source>
        <translation>内核安装时间超出预期。请勿关闭相机。</translation>
    </message>
    <message>
        <source>%1 has %2 bytes free, the kernel package needs %3; the installed kernel is kept.</source>
        <translation>%1 仅有 %2 字节可用空间，内核软件包需要 %3 字节；保留已安装的内核。</translation>
    </message>
    <message>
        <source>The kernel is not installed. Do not switch off the camera; ask for service.</source>
        <translation>内核未安装。请勿关闭相机，并联系售后服务。</translation>
    </message>
    <message>
        <source>Kernel package not installed: %1</source>
        <translation>内核软件包未安装：%1</translation>
    </message>
    <message>
        <source>State of %1: %2 (%3)</source>
        <translation>%1 的状态：%2（%3）</translation>
    </message>
    <message>
        <source>not installed</source>
        <translation>未安装</translation>
    </message>
    <message>
        <source>removed, its configuration files left</source>
        <translation>已移除，仅剩配置文件</translation>
    </message>
    <message>
        <source>half installed</source>
        <translation>安装了一半</translation>
    </message>
    <message>
        <source>unpacked, not configured</source>
        <translation>已解包，未配置</translation>
    </message>
    <message>
        <source>half configured</source>
        <translation>配置了一半</translation>
    </message>
    <message>
        <source>waiting for its triggers</source>
        <translation>正在等待触发器</translation>
    </message>
    <message>
        <source>installed</source>
        <translation>已安装</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>%1, must be installed again</source>
        <translation>%1，必须重新安装</translation>
    </message>
    <message>
        <source>Kernel package not used: %1: %2</source>
        <translation>未使用的内核软件包：%1：%2</translation>
    </message>
    <message>
        <source>Kernel package: %1 (version %2)</source>
        <translation>内核软件包：%1（版本 %2）</translation>
    </message>
</context>
<context>
    <name>KernelPackage</name>
    <message>
        <source>not a readable package (dpkg-deb: %1)</source>
        <translation>不是可读取的软件包（dpkg-deb：%1）</translation>
    </message>
    <message>
        <source>package %1, not %2</source>
        <translation>软件包为 %1，而不是 %2</translation>
    </message>
    <message>
        <source>architecture %1, not arm64 or all</source>
        <translation>架构为 %1，而不是 arm64 或 all</translation>
    </message>
    <message>
        <source>no version</source>
        <translation>没有版本</translation>
    </message>
    <message>
        <source>archive damaged or cut off (dpkg-deb: %1)</source>
        <translation>归档已损坏或被截断（dpkg-deb：%1）</translation>
    </message>
</context>
<context>
    <name>LockCheck</name>
    <message>
        <source>%1 cannot be used (%2)</source>
        <translation>%1 无法使用（%2）</translation>
    </message>
    <message>
        <source>%1 is a symbolic link</source>
        <translation>%1 是符号链接</translation>
    </message>
    <message>
        <source>%1 is not a regular file</source>
        <translation>%1 不是普通文件</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 不是文件夹</translation>
    </message>
    <message>
        <source>%1 belongs to another user (uid %2)</source>
        <translation>%1 属于另一个用户（uid %2）</translation>
    </message>
    <message>
        <source>%1 has the mode %2, not 0700</source>
        <translation>%1 的权限为 %2，而不是 0700</translation>
    </message>
</context>
<context>
    <name>PackageLocks</name>
    <message>
        <source>Waiting for an earlier update step or another package installation to end...</source>
        <translation>正在等待之前的更新步骤或其他软件包安装结束……</translation>
    </message>
    <message>
        <source>dpkg is still in use by another process; nothing is installed now.</source>
        <translation>dpkg 仍被其他进程占用；现在不安装任何内容。</translation>
    </message>
    <message>
        <source>dpkg was interrupted; its records are completed first.</source>
        <translation>dpkg 曾被中断；先补全其记录。</translation>
    </message>
</context>
<context>
    <name>ProgressLine</name>
    <message>
        <source>Do not switch off the camera.</source>
        <translation>请勿关闭相机。</translation>
    </message>
</context>
<context>
    <name>ProgressTracker</name>
    <message>
        <source>Part 1 of %1: Preparing the camera for the update</source>
        <translation>第 1 部分，共 %1 部分：正在为更新准备相机</translation>
    </message>
    <message>
        <source>%1 (%2 of %3)</source>
        <translation>%1（%2/%3）</translation>
    </message>
    <message>
        <source>%1 (running for %2)</source>
        <translation>%1（已运行 %2）</translation>
    </message>
    <message>
        <source>%1: %2 (running for %3)</source>
        <translation>%1：%2（已运行 %3）</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Preparing the camera for the update</source>
        <translation>为更新准备相机</translation>
    </message>
    <message>
        <source>%1: %2 (%3).</source>
        <translation>%1：%2（%3）。</translation>
    </message>
    <message>
        <source>%1: a command did not succeed.</source>
        <translation>%1：有一条命令未成功。</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>Not finished: %1. The camera will not try again: it could not record what was done.</source>
        <translation>未完成：%1。相机将不再重试：无法记录已完成的内容。</translation>
    </message>
    <message>
        <source>Not finished: %1. The camera will not try again after %2 attempts.</source>
        <translation>未完成：%1。已尝试 %2 次，相机将不再重试。</translation>
    </message>
    <message>
        <source>Not finished: %1. The camera will try again at the next start (attempt %2 of %3).</source>
        <translation>未完成：%1。相机将在下次启动时重试（第 %2 次尝试，共 %3 次）。</translation>
    </message>
    <message>
        <source>Kernel</source>
        <translation>内核</translation>
    </message>
    <message>
        <source>Start-up files</source>
        <translation>启动文件</translation>
    </message>
    <message>
        <source>System packages</source>
        <translation>系统软件包</translation>
    </message>
    <message>
        <source>Drivers</source>
        <translation>驱动</translation>
    </message>
    <message>
        <source>Libraries</source>
        <translation>库</translation>
    </message>
    <message>
        <source>Part %1 of %2 · Step %3 of %4: %5</source>
        <translation>第 %1/%2 部分 · 第 %3/%4 步：%5</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3</source>
        <translation>第 %1/%2 步：%3</translation>
    </message>
    <message>
        <source>The camera restarts in a few seconds.</source>
        <translation>相机将在几秒钟后重新启动。</translation>
    </message>
    <message>
        <source>The camera restarts now.</source>
        <translation>相机现在重新启动。</translation>
    </message>
    <message>
        <source>The camera application starts in a few seconds.</source>
        <translation>相机应用程序将在几秒钟后启动。</translation>
    </message>
    <message>
        <source>The camera application starts now.</source>
        <translation>相机应用程序现在启动。</translation>
    </message>
    <message>
        <source>Restart the camera to complete the update.</source>
        <translation>请重新启动相机以完成更新。</translation>
    </message>
    <message>
        <source>✖ The kernel could not be installed.</source>
        <translation>✖ 无法安装内核。</translation>
    </message>
    <message>
        <source>Do not switch off the camera; ask for service. You can close this window.</source>
        <translation>请勿关闭相机，并联系售后服务。您可以关闭此窗口。</translation>
    </message>
    <message>
        <source>⚠ Update not finished: %1 still due.</source>
        <translation>⚠ 更新未完成：%1 仍待完成。</translation>
    </message>
    <message>
        <source>✔ Update finished.</source>
        <translation>✔ 更新已完成。</translation>
    </message>
    <message>
        <source>⊘ Not finished: %1. The camera could not record what was done.</source>
        <translation>⊘ 未完成：%1。相机无法记录已完成的内容。</translation>
    </message>
    <message>
        <source>It will not try again; ask for service.</source>
        <translation>相机将不再重试；请联系售后服务。</translation>
    </message>
    <message>
        <source>⊘ Not finished: %1. The camera has given up after %2 attempts.</source>
        <translation>⊘ 未完成：%1。已尝试 %2 次，相机已放弃。</translation>
    </message>
    <message>
        <source>Ask for service.</source>
        <translation>请联系售后服务。</translation>
    </message>
    <message>
        <source>⚠ Not finished: %1 (attempt %2 of %3).</source>
        <translation>⚠ 未完成：%1（第 %2 次尝试，共 %3 次）。</translation>
    </message>
    <message>
        <source>The camera tries again at the next start.</source>
        <translation>相机将在下次启动时重试。</translation>
    </message>
    <message>
        <source>↻ The camera is prepared for the update.</source>
        <translation>↻ 相机已为更新做好准备。</translation>
    </message>
    <message>
        <source>It restarts now to finish it.</source>
        <translation>现在重新启动以完成更新。</translation>
    </message>
    <message>
        <source>It restarts now; after the restart: %1.</source>
        <translation>现在重新启动；重新启动后：%1。</translation>
    </message>
    <message>
        <source>✔ Update finished (installed: %1).</source>
        <translation>✔ 更新已完成（已安装：%1）。</translation>
    </message>
    <message>
        <source>The camera restarts now; then the camera application starts.</source>
        <translation>相机现在重新启动，随后相机应用程序将启动。</translation>
    </message>
    <message>
        <source>↻ Installed: %1.</source>
        <translation>↻ 已安装：%1。</translation>
    </message>
    <message>
        <source>The camera restarts now and goes on with: %1.</source>
        <translation>相机现在重新启动，然后继续：%1。</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>two sentences in a row</comment>
        <translation>%1%2</translation>
    </message>
    <message>
        <source>↻ The restart that an earlier start left for later.</source>
        <translation>↻ 之前的启动留待稍后的重新启动。</translation>
    </message>
</context>
<context>
    <name>ResultFile</name>
    <message>
        <source>OTADownloaded %1 is neither true nor false: no update is run for it.</source>
        <translation>OTADownloaded %1 既不是 true 也不是 false：因此不运行更新。</translation>
    </message>
</context>
<context>
    <name>StartPlan</name>
    <message>
        <source>FromVersion %1 is no version: no preparation and no section is due for it.</source>
        <translation>FromVersion %1 不是版本号：因此既不需要准备，也没有需要执行的部分。</translation>
    </message>
</context>
<context>
    <name>StartQueue</name>
    <message>
        <source>Waiting for an earlier update step to end...</source>
        <translation>正在等待之前的更新步骤结束……</translation>
    </message>
    <message>
        <source>An earlier update step is still running; this start changes nothing and the camera application starts.</source>
        <translation>之前的更新步骤仍在运行；本次启动不做任何更改，相机应用程序将启动。</translation>
    </message>
    <message>
        <source>The update cannot run: %1. Nothing is changed; the camera application starts.</source>
        <translation>无法运行更新：%1。不做任何更改；相机应用程序将启动。</translation>
    </message>
</context>
<context>
    <name>StateFileChecks</name>
    <message>
        <source>The file %1 cannot be used (%2). It is left as it is and nothing is changed; the camera application starts.</source>
        <translation>文件 %1 无法使用（%2）。该文件保持原样，不做任何更改；相机应用程序将启动。</translation>
    </message>
    <message>
        <source>The file %1 cannot be used (%2) and no copy of it could be kept; the preparation does not replace it.</source>
        <translation>文件 %1 无法使用（%2），且无法保留其副本；准备过程不会替换它。</translation>
    </message>
    <message>
        <source>The file %1 cannot be used (%2); its bytes are kept in %3.</source>
        <translation>文件 %1 无法使用（%2）；其内容已保存在 %3 中。</translation>
    </message>
    <message>
        <source>Not enough free space in %1 to record the update: %2 bytes free, %3 needed. Nothing is changed; the camera application starts.</source>
        <translation>%1 的可用空间不足以记录更新：可用 %2 字节，需要 %3 字节。不做任何更改；相机应用程序将启动。</translation>
    </message>
    <message>
        <source>Cannot record progress: %1</source>
        <translation>无法记录进度：%1</translation>
    </message>
</context>
<context>
    <name>TimeExpression</name>
    <message>
        <source>&apos;%1&apos; is not a time: use YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS], HH:MM[:SS], now, today, yesterday, tomorrow, or a time span such as -2h or +1d, with UTC after a date or time in UTC.</source>
        <translation>“%1”不是时间：请使用 YYYY-MM-DD、YYYY-MM-DD HH:MM[:SS]、HH:MM[:SS]、now、today、yesterday、tomorrow，或 -2h、+1d 这样的时间跨度；UTC 时间的日期或时刻后加 UTC。</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a time span such as -2h, -1h 30min or +1d.</source>
        <translation>“%1”不是 -2h、-1h 30min 或 +1d 这样的时间跨度。</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too far from now.</source>
        <translation>“%1”离现在太远。</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a unit of time: use us, ms, s, min, h, d, w, M (months) or y.</source>
        <translation>“%1”不是时间单位：请使用 us、ms、s、min、h、d、w、M（月）或 y。</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a date.</source>
        <translation>“%1”不是日期。</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a time of day.</source>
        <translation>“%1”不是一天中的时刻。</translation>
    </message>
    <message>
        <source>&apos;%1&apos; does not exist in the local time zone: the clocks skip it.</source>
        <translation>“%1”在本地时区中不存在：时钟会跳过这段时间。</translation>
    </message>
    <message>
        <source>No time given.</source>
        <translation>未给出时间。</translation>
    </message>
</context>
<context>
    <name>UpdateConfig</name>
    <message>
        <source>TimeLimitSeconds %1 at the top level is not a whole number of seconds from 1 to %2: it is not used.</source>
        <translation>顶层的 TimeLimitSeconds %1 不是 1 到 %2 之间的整数秒：不使用该值。</translation>
    </message>
    <message>
        <source>TimeLimitSeconds %1 of %2 is not a whole number of seconds from 1 to %3: it is not used.</source>
        <translation>%2 的 TimeLimitSeconds %1 不是 1 到 %3 之间的整数秒：不使用该值。</translation>
    </message>
    <message>
        <source>BeforeVersion %1 of %2 is no version: %2 is not due.</source>
        <translation>%2 的 BeforeVersion %1 不是版本号：%2 不需要执行。</translation>
    </message>
    <message>
        <source>%1 is not an object (%2): %1 is not due, and it is kept as it is.</source>
        <translation>%1 不是对象（%2）：%1 不需要执行，并保持原样。</translation>
    </message>
    <message>
        <source>NeedUpdate %1 of %2 is neither true nor false: %2 is not due.</source>
        <translation>%2 的 NeedUpdate %1 既不是 true 也不是 false：%2 不需要执行。</translation>
    </message>
</context>
<context>
    <name>UpdateRun</name>
    <message>
        <source>The preparation failed %1 times; the tool goes on without it.</source>
        <translation>准备过程已失败 %1 次；程序将跳过准备继续运行。</translation>
    </message>
    <message>
        <source>The start was ended; the camera restarts at a later start instead.</source>
        <translation>本次启动已被结束；相机将改在以后的某次启动时重新启动。</translation>
    </message>
    <message>
        <source>A package installation is still running; the camera restarts at a later start instead.</source>
        <translation>软件包安装仍在进行；相机将改在以后的某次启动时重新启动。</translation>
    </message>
    <message>
        <source>The restart that an earlier start left for later comes now.</source>
        <translation>之前某次启动推迟的重新启动现在进行。</translation>
    </message>
    <message>
        <source>Failed: %1 (%2)</source>
        <translation>失败：%1（%2）</translation>
    </message>
    <message>
        <source>Not started: this computer is not the camera board, and nothing on it was changed.</source>
        <translation>未启动：这台计算机不是相机主板，其上未作任何更改。</translation>
    </message>
</context>
<context>
    <name>titleWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Tarvell Processor V1.0.0</source>
        <translation>Tarvell Processor V1.0.0</translation>
    </message>
    <message>
        <source>_</source>
        <translation>_</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
</context>
</TS>
