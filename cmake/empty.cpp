// Keeps a subsystem library non-empty while it has no units yet.
