/* Declares lower() for its own source and for upper.c. */
int lower(void);
