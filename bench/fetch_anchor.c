/* The anchor of the SQL export benchmark: a plain C client of the ISC API that prepares a
 * select, fetches every row into its XSQLDA and does nothing with it.
 *   fetch_anchor <database> <select>
 * The database as the client library takes it ("host/port:path" for TCP, a path for the
 * embedded engine); user and password from ISC_USER and ISC_PASSWORD. Prints the row count.
 * Plain C, built with the project's C++ compiler (the project enables no C compiler). */
#include <ibase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed(const ISC_STATUS* status) {
    if (status[0] == 1 && status[1]) {
        isc_print_status(status);
        return 1;
    }
    return 0;
}

/* Buffers for every column of the described row. */
static void bind(XSQLDA* out) {
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR* v = &out->sqlvar[i];
        const int type = v->sqltype & ~1;
        v->sqldata = (char*)malloc(type == SQL_VARYING ? (size_t)v->sqllen + 2 : (size_t)v->sqllen);
        v->sqlind = (short*)malloc(sizeof(short));
    }
}

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle st = 0;
    char dpb[256];
    char* p = dpb;
    *p++ = isc_dpb_version1;
    const char* user = getenv("ISC_USER");
    const char* password = getenv("ISC_PASSWORD");
    if (user) {
        *p++ = isc_dpb_user_name;
        *p++ = (char)strlen(user);
        p += sprintf(p, "%s", user);
    }
    if (password) {
        *p++ = isc_dpb_password;
        *p++ = (char)strlen(password);
        p += sprintf(p, "%s", password);
    }
    *p++ = isc_dpb_lc_ctype;
    *p++ = 7;
    memcpy(p, "WIN1252", 7);
    p += 7;
    if (isc_attach_database(status, 0, argv[1], &db, (short)(p - dpb), dpb) ||
        isc_start_transaction(status, &tr, 1, &db, 0, NULL) ||
        isc_dsql_allocate_statement(status, &db, &st))
        return failed(status);
    XSQLDA* out = (XSQLDA*)malloc(XSQLDA_LENGTH(64));
    out->version = SQLDA_VERSION1;
    out->sqln = 64;
    if (isc_dsql_prepare(status, &tr, &st, 0, argv[2], 3, out) || out->sqld > 64)
        return failed(status) ? 1 : 3;
    bind(out);
    if (isc_dsql_execute(status, &tr, &st, 1, NULL))
        return failed(status);
    long rows = 0;
    ISC_STATUS fetched;
    while ((fetched = isc_dsql_fetch(status, &st, 1, out)) == 0)
        ++rows;
    if (fetched != 100)
        return failed(status);
    isc_dsql_free_statement(status, &st, DSQL_drop);
    isc_rollback_transaction(status, &tr);
    isc_detach_database(status, &db);
    printf("%ld rows\n", rows);
    return 0;
}
