-- Farms, their people, their computers, and what passes between phone and computer.

CREATE FUNCTION iso_utc(t timestamptz) RETURNS text LANGUAGE sql IMMUTABLE AS
$$ SELECT to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"') $$;

CREATE TABLE farms (
  id bigserial PRIMARY KEY,
  name text NOT NULL,
  -- The desktop's "apikey": names the farm a computer asks to join; not a secret.
  connection_key text NOT NULL UNIQUE,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE users (
  id bigserial PRIMARY KEY,
  farm_id bigint NOT NULL REFERENCES farms(id) ON DELETE CASCADE,
  login text NOT NULL UNIQUE,
  display_name text NOT NULL DEFAULT '',
  role text NOT NULL CHECK (role IN ('owner', 'vet', 'worker')),
  password_hash text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  -- Removed users keep their name on the commands they entered.
  removed_at timestamptz
);
CREATE INDEX users_farm ON users (farm_id);

CREATE TABLE sessions (
  token_hash text PRIMARY KEY,
  user_id bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  csrf_token text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL
);
CREATE INDEX sessions_user ON sessions (user_id);

-- Attempts per subject and fixed window, counted before a password is checked.
CREATE TABLE rate_counters (
  scope text NOT NULL,
  subject text NOT NULL,
  window_start timestamptz NOT NULL,
  hits integer NOT NULL,
  PRIMARY KEY (scope, subject, window_start)
);

CREATE TABLE invites (
  id bigserial PRIMARY KEY,
  farm_id bigint NOT NULL REFERENCES farms(id) ON DELETE CASCADE,
  code_hash text NOT NULL UNIQUE,
  role text NOT NULL CHECK (role IN ('owner', 'vet', 'worker')),
  display_name text NOT NULL DEFAULT '',
  created_by bigint NOT NULL REFERENCES users(id),
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  used_at timestamptz,
  used_by bigint REFERENCES users(id)
);

-- One row per (computer, key): a computer that comes back with a new key is a new row to approve.
CREATE TABLE devices (
  id bigserial PRIMARY KEY,
  farm_id bigint NOT NULL REFERENCES farms(id) ON DELETE CASCADE,
  device_id text NOT NULL,
  public_key text NOT NULL,
  state text NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'approved', 'rejected', 'retired')),
  is_primary boolean NOT NULL DEFAULT false,
  computer_name text NOT NULL DEFAULT '',
  farm_name text NOT NULL DEFAULT '',
  farm_uid text NOT NULL DEFAULT '',
  first_seen timestamptz NOT NULL DEFAULT now(),
  last_seen timestamptz NOT NULL DEFAULT now(),
  decided_by bigint REFERENCES users(id),
  decided_at timestamptz,
  UNIQUE (farm_id, device_id, public_key),
  CHECK (NOT is_primary OR state = 'approved')
);
CREATE UNIQUE INDEX devices_one_approved_key ON devices (farm_id, device_id) WHERE state = 'approved';
CREATE UNIQUE INDEX devices_one_primary ON devices (farm_id) WHERE is_primary;

-- Nonces of accepted proofs; older than the accepted clock window they can be forgotten, since
-- the signed time stamp alone refuses them then.
CREATE TABLE sync_nonces (
  nonce text PRIMARY KEY,
  proof_time bigint NOT NULL
);
CREATE INDEX sync_nonces_time ON sync_nonces (proof_time);

CREATE TABLE sync_requests (
  farm_id bigint NOT NULL REFERENCES farms(id) ON DELETE CASCADE,
  idempotency_key text NOT NULL,
  device bigint NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  received_at timestamptz NOT NULL DEFAULT now(),
  response text NOT NULL,
  PRIMARY KEY (farm_id, idempotency_key)
);

CREATE TABLE farm_status_history (
  id bigserial PRIMARY KEY,
  farm_id bigint NOT NULL REFERENCES farms(id) ON DELETE CASCADE,
  device bigint NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  received_at timestamptz NOT NULL DEFAULT now(),
  status jsonb NOT NULL
);
CREATE INDEX farm_status_history_farm ON farm_status_history (farm_id, id);

-- The newest picture of each farm, as its primary computer sent it.
CREATE TABLE farm_snapshots (
  farm_id bigint PRIMARY KEY REFERENCES farms(id) ON DELETE CASCADE,
  device bigint NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  received_at timestamptz NOT NULL DEFAULT now(),
  generated_at text NOT NULL DEFAULT '',
  status text NOT NULL,
  data text NOT NULL
);

CREATE TABLE commands (
  id bigserial PRIMARY KEY,
  farm_id bigint NOT NULL REFERENCES farms(id) ON DELETE CASCADE,
  command_uuid text NOT NULL,
  command_type text NOT NULL,
  payload jsonb NOT NULL,
  entered_by bigint NOT NULL REFERENCES users(id),
  entered_at timestamptz NOT NULL DEFAULT now(),
  state text NOT NULL DEFAULT 'waiting'
    CHECK (state IN ('waiting', 'processing', 'done', 'refused', 'manual_review')),
  result text,
  finished_at timestamptz,
  UNIQUE (farm_id, command_uuid)
);
CREATE INDEX commands_open ON commands (farm_id, id) WHERE state IN ('waiting', 'processing');
CREATE INDEX commands_by_user ON commands (entered_by, id);
