/* The names the shared module library exports, as a NULL-terminated table. */
#ifndef TPXLIB_SHARED_EXPORT_TABLE_H
#define TPXLIB_SHARED_EXPORT_TABLE_H

extern const char* const tpxm_export_names[];

#endif /* TPXLIB_SHARED_EXPORT_TABLE_H */
