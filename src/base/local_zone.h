#pragma once
// The local time zone's offset from UTC, as the C library's localtime_r gives it, without asking
// the library for every date: a listing converts three dates per entry on several threads, and
// each call of the library takes its lock and, past the zone file's last transition, parses the
// zone's rule again.
//
// The zone's transitions are read once from the zone file the library uses (TZ, else
// /etc/localtime), and past its last transition, or for a TZ that is a rule of its own
// ("CET-1CEST,M3.5.0,M10.5.0/3"), computed from that rule year by year as the library computes
// them. Between two transitions the offset cannot change; the offset of such a span is the
// library's own, asked at its first moment and checked at its last and at the moment asked for.
// Each thread keeps the spans it met last. Whatever this cannot hold (a zone with leap seconds,
// a file or rule not read, a span whose ends disagree), the caller asks the library itself.

#include <cstdint>

// Forgets the zone: after TZ changed, with tzset(), so that the next offset reads the zone again.
void ForgetLocalZone();

// The zone file the library reads (the file TZ names, else /etc/localtime) as it stands now: its
// link's text, and the device, inode, size, modification and change time of the file it leads to,
// with TZ's text. NoteLocalZoneFile takes it as the one read (right after tzset()). A window runs
// for weeks while the system's zone may change (a laptop that travels, an administrator):
// FollowLocalZoneFile, at each listing's start, makes the library and the spans read the system's
// zone (/etc/localtime) again when it is not the one noted; otherwise nothing changes. A zone TZ
// names is the user's choice and stays as it was at the start, and the environment is never
// changed. True when the zone was read again.
void NoteLocalZoneFile();
bool FollowLocalZoneFile();

// The seconds local time is ahead of UTC at `unixSeconds` (seconds since 1970-01-01 UTC), in
// `*offset`; false when the spans do not answer for that moment.
bool LocalZoneOffset(std::int64_t unixSeconds, long* offset);
