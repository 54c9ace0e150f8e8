#pragma once
// `dorv-backend remote-config ...`: the remote configuration values every process of a
// deployment serves, kept in the deployment's database.
//   remote-config set KEY VALUE [--db STORE]   adds or replaces one value (a text)
//   remote-config unset KEY [--db STORE]       removes one
//   remote-config list [--db STORE]            prints them as one JSON object
//   remote-config import FILE [--db STORE]     replaces them all with a values file's
// STORE is the server's --db (default sqlite:dorv-backend.db). The schema is made or upgraded
// first, like the server does.
namespace sdk::backend {

// `argv[0]` is "remote-config". Returns the exit code: 0 done, 1 the database failed, 2 a bad
// command line.
int RemoteConfigCommand(int argc, char** argv);

}  // namespace sdk::backend
