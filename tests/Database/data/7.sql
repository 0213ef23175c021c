-- A library file at schema version 7, with a few rows of its time.
CREATE TABLE IF NOT EXISTS category (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    symbol TEXT NOT NULL DEFAULT 'folder',
    color TEXT NOT NULL DEFAULT '#9CA3AF',
    is_default INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS bookmark (
    id TEXT PRIMARY KEY,
    url TEXT NOT NULL,
    text TEXT NOT NULL DEFAULT '',
    lang TEXT,
    created_at REAL,
    captured_at REAL NOT NULL,
    author_id TEXT,
    author_name TEXT NOT NULL DEFAULT '',
    author_handle TEXT NOT NULL DEFAULT '',
    author_avatar TEXT,
    media_json TEXT NOT NULL DEFAULT '[]',
    links_json TEXT NOT NULL DEFAULT '[]',
    quoted_json TEXT,
    likes INTEGER NOT NULL DEFAULT 0,
    reposts INTEGER NOT NULL DEFAULT 0,
    replies INTEGER NOT NULL DEFAULT 0,
    views INTEGER,
    has_image INTEGER NOT NULL DEFAULT 0,
    has_video INTEGER NOT NULL DEFAULT 0,
    has_link INTEGER NOT NULL DEFAULT 0,
    category_id TEXT REFERENCES category(id) ON DELETE SET NULL,
    ai_confidence REAL,
    tags_json TEXT NOT NULL DEFAULT '[]',
    summary TEXT,
    ocr_text TEXT,
    note TEXT,
    status TEXT NOT NULL DEFAULT 'pending'
);
CREATE INDEX IF NOT EXISTS idx_bookmark_date ON bookmark(created_at DESC);
CREATE INDEX IF NOT EXISTS idx_bookmark_category ON bookmark(category_id);
CREATE INDEX IF NOT EXISTS idx_bookmark_handle ON bookmark(author_handle);
CREATE INDEX IF NOT EXISTS idx_bookmark_status ON bookmark(status);
CREATE VIRTUAL TABLE IF NOT EXISTS bookmark_fts USING fts5(
    id UNINDEXED, text, ocr, author, handle, tags, summary, links,
    tokenize = 'unicode61 remove_diacritics 2'
);
PRAGMA user_version = 1;
ALTER TABLE bookmark ADD COLUMN category_source TEXT;
ALTER TABLE bookmark ADD COLUMN embedding BLOB;
ALTER TABLE bookmark ADD COLUMN translated_text TEXT;
ALTER TABLE bookmark ADD COLUMN translated_lang TEXT;
UPDATE bookmark SET category_source = 'ai' WHERE category_id IS NOT NULL;
PRAGMA user_version = 2;
ALTER TABLE bookmark ADD COLUMN vision_json TEXT NOT NULL DEFAULT '[]';
PRAGMA user_version = 3;
ALTER TABLE category ADD COLUMN parent_id TEXT;
PRAGMA user_version = 4;
CREATE TABLE IF NOT EXISTS board (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    prompt TEXT,
    created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS board_item (
    board_id TEXT NOT NULL REFERENCES board(id) ON DELETE CASCADE,
    bookmark_id TEXT NOT NULL REFERENCES bookmark(id) ON DELETE CASCADE,
    sort_order INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (board_id, bookmark_id)
);
PRAGMA user_version = 5;
ALTER TABLE bookmark ADD COLUMN pivot_text TEXT;
PRAGMA user_version = 6;
ALTER TABLE bookmark ADD COLUMN decided_by TEXT;
PRAGMA user_version = 7;
INSERT INTO category (id, name) VALUES ('tech', 'Tech');
INSERT INTO bookmark (id, url, text, captured_at, category_id) VALUES ('1', 'u1', 'filed', 100, 'tech');
INSERT INTO bookmark (id, url, text, captured_at) VALUES ('2', 'u2', 'unfiled', 200);
INSERT INTO bookmark_fts (id, text) VALUES ('1', 'filed'), ('2', 'unfiled');
UPDATE bookmark SET category_source = 'manual' WHERE id = '1';
INSERT INTO board (id, name, created_at) VALUES ('b', 'Board', 1);
INSERT INTO board_item (board_id, bookmark_id) VALUES ('b', '1');
