# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The libvelto developers
# The rows of mk/*/NAME.conf as make assignments, for the Makefile, which
# reads every row once: "row_FOLDER_NAME_KEY := VALUE" for each key of each
# row (a key given on several lines takes them all, joined by spaces), each
# assignment ended by "^" in place of a newline ($(shell) would turn
# newlines into spaces).  make's own $ and # are escaped.
#
#   awk -f scripts/rows.awk mk/cross/*.conf mk/flags/*.conf ...
FNR == 1 {
    n = split(FILENAME, part, "/")
    name = part[n]
    sub(/\.conf$/, "", name)
    row = part[n - 1] "_" name
    rows[++nrows] = row
}
/^[a-z][a-z0-9-]*:/ {
    key = $0
    sub(/:.*/, "", key)
    value = $0
    sub(/^[^:]*:[ \t]*/, "", value)
    sub(/[ \t]+$/, "", value)
    id = row "_" key
    if (id in values) {
        values[id] = values[id] " " value
    } else {
        values[id] = value
        keys[row] = keys[row] " " key
    }
}
END {
    for (i = 1; i <= nrows; i++) {
        row = rows[i]
        k = split(keys[row], list, " ")
        for (j = 1; j <= k; j++) {
            value = values[row "_" list[j]]
            gsub(/\$/, "$$", value)
            gsub(/#/, "\\#", value)
            printf "row_%s_%s := %s^", row, list[j], value
        }
    }
}
