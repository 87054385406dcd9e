#pragma once
// The PostgreSQL backend's statements. Each goes unnamed (link.h), so every
// one is planned anew: a union is cheaper to plan than a join.

namespace quorvel::cloud::pg {

inline constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    " collection text COLLATE \"C\" NOT NULL,"
    " id text COLLATE \"C\" NOT NULL,"
    " fields text NOT NULL,"
    " revision bigint NOT NULL DEFAULT 0,"
    " PRIMARY KEY (collection, id))";

// The documents' revisions (backend.h): one sequence, taken by a row
// trigger on every write of a document's text (under the row's lock, so
// that the later of two writes of one document has the higher revision),
// whichever writer wrote it. An increment writes no document row.
inline constexpr const char* kRevisionSchema =
    "CREATE SEQUENCE IF NOT EXISTS document_revisions;"
    "ALTER TABLE documents ADD COLUMN IF NOT EXISTS revision bigint NOT NULL DEFAULT 0;"
    "CREATE OR REPLACE FUNCTION quorvel_document_revised() RETURNS trigger"
    " LANGUAGE plpgsql AS $$ BEGIN NEW.revision := nextval('document_revisions'); RETURN NEW; END $$;"
    "CREATE OR REPLACE TRIGGER quorvel_document_revised"
    " BEFORE INSERT OR UPDATE OF fields ON documents"
    " FOR EACH ROW EXECUTE FUNCTION quorvel_document_revised()";

// Room on each page for the next versions of its rows, so that an
// increment's update stays on its page (no index entry to write).
inline constexpr const char* kShardSchema =
    "CREATE TABLE IF NOT EXISTS tally_shards ("
    " collection text COLLATE \"C\" NOT NULL,"
    " id text COLLATE \"C\" NOT NULL,"
    " field text COLLATE \"C\" NOT NULL,"
    " shard bigint NOT NULL,"
    " added bigint NOT NULL,"
    " PRIMARY KEY (collection, id, field, shard)) WITH (fillfactor = 50)";

// The timeline (timeline.h): buckets are seconds since 1970 UTC.
inline constexpr const char* kTimelineSchema =
    "CREATE TABLE IF NOT EXISTS tap_buckets ("
    " bucket bigint NOT NULL, speaker text COLLATE \"C\" NOT NULL, reaction text COLLATE \"C\" NOT NULL,"
    " shard bigint NOT NULL, taps bigint NOT NULL,"
    " PRIMARY KEY (bucket, speaker, reaction, shard));"
    "CREATE TABLE IF NOT EXISTS play_buckets ("
    " bucket bigint NOT NULL, speaker text COLLATE \"C\" NOT NULL,"
    " shard bigint NOT NULL, devices bigint NOT NULL,"
    " PRIMARY KEY (bucket, speaker, shard))";

// Every statement that changes documents tells the listeners of this
// channel; notices of one transaction fold into one. The tallies' shard
// rows have no such trigger: a notice makes its commit wait for the
// server's one notify lock, which would queue every increment behind the
// others (measured: a sixth of the increments a second).
inline constexpr const char* kChannel = "quorvel_documents";
inline constexpr const char* kNotifyFunction =
    "CREATE OR REPLACE FUNCTION quorvel_documents_changed() RETURNS trigger"
    " LANGUAGE plpgsql AS $$ BEGIN PERFORM pg_notify('quorvel_documents', ''); RETURN NULL; END $$";
inline constexpr const char* kNotifyTrigger =
    "CREATE OR REPLACE TRIGGER quorvel_documents_changed"
    " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON documents"
    " FOR EACH STATEMENT EXECUTE FUNCTION quorvel_documents_changed()";

// Where the server's write-ahead log stands: it moves with every commit,
// on a primary as on a standby that replays it. One statement without
// session state, so that a transaction pooler may hand each to any server
// connection.
inline constexpr const char* kWalPosition =
    "SELECT (CASE WHEN pg_is_in_recovery() THEN pg_last_wal_replay_lsn()"
    " ELSE pg_current_wal_lsn() END)::text";

// Concurrent CREATE TABLE IF NOT EXISTS can still collide in the catalog;
// one advisory lock (an arbitrary constant of ours) orders them.
inline constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(4711001)";

inline constexpr const char* kTables =
    "SELECT to_regclass('documents') IS NOT NULL, to_regclass('tally_shards') IS NOT NULL,"
    " to_regclass('tap_buckets') IS NOT NULL AND to_regclass('play_buckets') IS NOT NULL,"
    " to_regclass('document_revisions') IS NOT NULL, to_regclass('batch_commits') IS NOT NULL";

// The batched increments' commits (Connection::increment_all): each writes
// a token of its own here in its transaction, so that one whose COMMIT got
// no answer (the connection lost) can be told apart afterwards: inserting
// the token again on another connection waits for that transaction to end,
// and conflicts exactly when it committed. Tokens are kept ten minutes.
inline constexpr const char* kBatchSchema =
    "CREATE TABLE IF NOT EXISTS batch_commits ("
    " token text COLLATE \"C\" PRIMARY KEY, at timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS batch_commits_at ON batch_commits (at)";
inline constexpr const char* kNoteBatch = "INSERT INTO batch_commits (token) VALUES ($1)";
inline constexpr const char* kProbeBatch = "INSERT INTO batch_commits (token) VALUES ($1) ON CONFLICT DO NOTHING";
inline constexpr const char* kPruneBatches = "DELETE FROM batch_commits WHERE at < now() - interval '10 minutes'";

// One statement, so that documents and their shards are read in one
// snapshot: a row per document (id, fields, no field, its revision), then a row per sharded field
// (id, no fields, field, what its shards add, how many there are). A union
// is cheaper to plan than a join, and every statement is planned anew.
inline constexpr const char* kReadDocument =
    "SELECT id, fields, NULL, revision, NULL FROM documents WHERE collection = $1 AND id = $2"
    " UNION ALL SELECT id, NULL, field, sum(added)::bigint, count(*) FROM tally_shards"
    "  WHERE collection = $1 AND id = $2 GROUP BY id, field";
inline constexpr const char* kCheckId =
    "SELECT EXISTS (SELECT 1 FROM documents WHERE collection = $1 AND id = $2),"
    " EXISTS (SELECT 1 FROM documents WHERE collection = $1)";
inline constexpr const char* kReadCollection =
    "SELECT id, fields, NULL, revision, NULL FROM documents WHERE collection = $1"
    " UNION ALL SELECT id, NULL, field, sum(added)::bigint, count(*) FROM tally_shards"
    "  WHERE collection = $1 GROUP BY id, field";

// The other shards are summed as this statement's snapshot saw them: every
// increment committed before it. Its own shard's new value comes from the
// insert itself.
inline constexpr const char* kIncrement =
    "WITH doc AS (SELECT fields, revision FROM documents WHERE collection = $1 AND id = $2),"
    " bump AS (INSERT INTO tally_shards AS t (collection, id, field, shard, added)"
    "  SELECT $1, $2, $3::text, pg_backend_pid(), $4::bigint FROM doc WHERE doc.fields::jsonb ? $3::text"
    "  ON CONFLICT (collection, id, field, shard) DO UPDATE SET added = t.added + $4::bigint"
    "  RETURNING t.shard, t.added)"
    " SELECT doc.fields, bump.added, (SELECT coalesce(sum(o.added), 0)::bigint FROM tally_shards o"
    "  WHERE o.collection = $1 AND o.id = $2 AND o.field = $3::text AND o.shard <> bump.shard), doc.revision"
    " FROM doc LEFT JOIN bump ON true";

// The shard of the batched increments (Connection::increment_all): one
// row a field that all of them share, so that they follow one another and
// each sees the ones before it; no server process has this id.
inline constexpr long long kSharedShard = 0;

// The same, and the tap ($5 its bucket, $6 its speaker) counted as often
// in the timeline on the increment's shard when the increment counts.
inline constexpr const char* kIncrementTimed =
    "WITH doc AS (SELECT fields, revision FROM documents WHERE collection = $1 AND id = $2),"
    " bump AS (INSERT INTO tally_shards AS t (collection, id, field, shard, added)"
    "  SELECT $1, $2, $3::text, pg_backend_pid(), $4::bigint FROM doc WHERE doc.fields::jsonb ? $3::text"
    "  ON CONFLICT (collection, id, field, shard) DO UPDATE SET added = t.added + $4::bigint"
    "  RETURNING t.shard, t.added),"
    " tap AS (INSERT INTO tap_buckets AS b (bucket, speaker, reaction, shard, taps)"
    "  SELECT $5::bigint, $6::text, $3::text, bump.shard, $4::bigint FROM bump"
    "  ON CONFLICT (bucket, speaker, reaction, shard) DO UPDATE SET taps = b.taps + $4::bigint)"
    " SELECT doc.fields, bump.added, (SELECT coalesce(sum(o.added), 0)::bigint FROM tally_shards o"
    "  WHERE o.collection = $1 AND o.id = $2 AND o.field = $3::text AND o.shard <> bump.shard), doc.revision"
    " FROM doc LEFT JOIN bump ON true";

inline constexpr const char* kPlayCount =
    "INSERT INTO play_buckets AS p (bucket, speaker, shard, devices) VALUES ($1::bigint, $2, pg_backend_pid(), 1)"
    " ON CONFLICT (bucket, speaker, shard) DO UPDATE SET devices = p.devices + 1";
inline constexpr const char* kReadTaps =
    "SELECT bucket, speaker, reaction, sum(taps)::bigint FROM tap_buckets WHERE bucket >= $1::bigint AND bucket < "
    "$2::bigint"
    " GROUP BY bucket, speaker, reaction ORDER BY bucket, speaker, reaction";
inline constexpr const char* kReadPlays =
    "SELECT bucket, speaker, sum(devices)::bigint FROM play_buckets WHERE bucket >= $1::bigint AND bucket < $2::bigint"
    " GROUP BY bucket, speaker ORDER BY bucket, speaker";

inline constexpr const char* kLockDocument =
    "SELECT fields FROM documents WHERE collection = $1 AND id = $2 FOR UPDATE";
inline constexpr const char* kTakeShards =
    "DELETE FROM tally_shards WHERE collection = $1 AND id = $2 RETURNING field, added";
inline constexpr const char* kWrite =
    "INSERT INTO documents (collection, id, fields) VALUES ($1, $2, $3)"
    " ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields";
inline constexpr const char* kInsertNew =
    "INSERT INTO documents (collection, id, fields) VALUES ($1, $2, $3) ON CONFLICT (collection, id) DO NOTHING";
inline constexpr const char* kUpdate = "UPDATE documents SET fields = $3 WHERE collection = $1 AND id = $2";
inline constexpr const char* kDelete = "DELETE FROM documents WHERE collection = $1 AND id = $2";

}  // namespace quorvel::cloud::pg
