#pragma once
// What the parts of the console model reach outside themselves: the main window's actions, the
// view that shows what they report, the console's archive switch, replay drive and
// scan requests, and the status log. Each may be
// absent (nullptr): a part then does only what needs none of them.

class ArchiveSwitch;
class ConsoleActions;
class ConsoleListener;
class ReplayDrive;
class ScanRequests;
class MessageLog;

struct ConsoleLinks
{
    ConsoleActions* pActions = nullptr;
    ConsoleListener* pListener = nullptr;
    ArchiveSwitch* pArchive = nullptr;
    ReplayDrive* pReplay = nullptr;
    ScanRequests* pScan = nullptr;
    MessageLog* pLog = nullptr;
};
