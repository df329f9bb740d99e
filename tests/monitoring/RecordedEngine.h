#pragma once
// An engine set up over recorded rows as the program's set-up leaves it once a 3.0 server is
// connected, for the engine benchmarks and the recorded window (RecordedWindow.h).
#include "monitoring/MonitoringEngine.h"
#include "monitoring/MonitoringQueries.h"

// The engine as a 3.0 server with table statistics leaves it; returns the queries whose column
// order the recorded rows follow.
inline TMonitoringQueryTexts PrepareRecordedEngine(TMonitoringEngine& e)
{
    e.Version = VersionFlags(verFB_30);
    TQueryOptions o;
    o.Version = e.Version;
    o.OptShowTableStats = true;
    e.Fields = SetFieldIndexes(o);
    e.Lookups.slState = {"IDLE", "ACTIVE", "STALLED"};
    e.Lookups.slIsolationMode = {"CONSISTENCY", "CONCURRENCY", "READ_COMMITTED"};
    e.Lookups.slShutdownMode = {"ONLINE"};
    e.Lookups.slBackupState = {"NORMAL"};
    e.Lookups.slSystemFlag = DefaultSystemFlagNames();
    e.Lookups.slCharacterSet = {"NONE", "OCTETS", "ASCII", "UNICODE_FSS", "UTF8"};
    e.Opt.AlmServerLog = false;
    e.Opt.OptShowTableStats = true;
    e.S.UpdateInterval = 1000;
    e.S.PageSize = 8192;
    return BuildMonitoringQueries(o);
}
