/*
 * calc.c - a small calculator for integer expressions.
 *
 * Reads one expression per line from standard input and prints its value.
 * Supports + - * / % with the usual precedence, unary minus, parentheses,
 * and named variables assigned with '=' (for example: x = 3 * (4 + 5)).
 *
 * Build: cc -std=c99 -Wall -o calc calc.c
 */

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Evaluates each non-blank input line by recursive descent, printing the value or an error. For
   each line evaluate_line sets up a fresh parser and calls next_token once before parsing, because
   the parse functions expect the token they are to examine in p->current. Expressions call terms,
   terms call primaries, and a primary calls back for parentheses. A failure is recorded in
   p->error, which stops the operator loops and is reported once by evaluate_line. The variable
   table is the only state that lasts between lines. */
#define MAX_LINE 1024
#define MAX_NAME 32
#define MAX_VARS 64

enum token_kind {
    TOK_END,
    TOK_NUMBER,
    TOK_NAME,
    TOK_PLUS,
    TOK_MINUS,
    TOK_STAR,
    TOK_SLASH,
    TOK_PERCENT,
    TOK_LPAREN,
    TOK_RPAREN,
    TOK_ASSIGN,
    TOK_ERROR
};

/* The value counts only for TOK_NUMBER and the name only for TOK_NAME; other kinds leave whatever
   an earlier token put there. */
struct token {
    enum token_kind kind;
    long value;
    char name[MAX_NAME];
};

struct variable {
    char name[MAX_NAME];
    long value;
};

/* One token of lookahead: current has been read but not yet used, and pos already stands after it.
   The input is borrowed from the caller, and error points to string literals, so nothing needs
   freeing. */
struct parser {
    const char *input;
    size_t pos;
    struct token current;
    const char *error;
};

/* The first variable_count entries are in use. Entries are never removed or moved, so a pointer
   from find_variable stays valid. */
static struct variable variables[MAX_VARS];
static int variable_count;

static struct variable *find_variable(const char *name)
{
    for (int i = 0; i < variable_count; i++) {
        if (strcmp(variables[i].name, name) == 0)
            return &variables[i];
    }
    return NULL;
}

static int set_variable(const char *name, long value)
{
    struct variable *var = find_variable(name);

    if (var == NULL) {
        /* Only a new name can fail here; with all 64 entries taken, existing variables can still
           be given new values. */
        if (variable_count == MAX_VARS)
            return -1;
        var = &variables[variable_count++];
        strncpy(var->name, name, MAX_NAME - 1);
        /* strncpy adds no terminator when the name fills the space it was given. */
        var->name[MAX_NAME - 1] = '\0';
    }
    var->value = value;
    return 0;
}

static void skip_spaces(struct parser *p)
{
    /* The cast matters because isspace is undefined for negative values other than EOF, which a
       plain char may hold. The terminating null is not a space, so the loop ends there. */
    while (isspace((unsigned char)p->input[p->pos]))
        p->pos++;
}

static void read_number(struct parser *p)
{
    const char *start = p->input + p->pos;
    char *end;

    /* strtol sets errno on overflow but does not clear it on success, so an old ERANGE would be
       mistaken for a new one. */
    errno = 0;
    p->current.value = strtol(start, &end, 10);
    if (errno == ERANGE) {
        p->current.kind = TOK_ERROR;
        p->error = "number out of range";
    } else {
        p->current.kind = TOK_NUMBER;
    }
    p->pos += (size_t)(end - start);
}

static void read_name(struct parser *p)
{
    size_t len = 0;

    while (isalnum((unsigned char)p->input[p->pos]) || p->input[p->pos] == '_') {
        /* Characters past the 31st are consumed but dropped, so a long name remains one token, and
           names that agree in their first 31 characters are the same variable. */
        if (len < MAX_NAME - 1)
            p->current.name[len++] = p->input[p->pos];
        p->pos++;
    }
    p->current.name[len] = '\0';
    p->current.kind = TOK_NAME;
}

static void next_token(struct parser *p)
{
    skip_spaces(p);
    char c = p->input[p->pos];

    if (c == '\0' || c == '\n') {
        /* The position does not move at the end, so further calls keep giving TOK_END. */
        p->current.kind = TOK_END;
        return;
    }
    if (isdigit((unsigned char)c)) {
        read_number(p);
        return;
    }
    if (isalpha((unsigned char)c) || c == '_') {
        read_name(p);
        return;
    }
    p->pos++;
    switch (c) {
    case '+': p->current.kind = TOK_PLUS; break;
    case '-': p->current.kind = TOK_MINUS; break;
    case '*': p->current.kind = TOK_STAR; break;
    case '/': p->current.kind = TOK_SLASH; break;
    case '%': p->current.kind = TOK_PERCENT; break;
    case '(': p->current.kind = TOK_LPAREN; break;
    case ')': p->current.kind = TOK_RPAREN; break;
    case '=': p->current.kind = TOK_ASSIGN; break;
    default:
        p->current.kind = TOK_ERROR;
        p->error = "unexpected character";
    }
}

static long parse_expression(struct parser *p);

/* A primary is a number, a variable, a parenthesised expression or a negation. */
static long parse_primary(struct parser *p)
{
    long value = 0;

    switch (p->current.kind) {
    case TOK_NUMBER:
        value = p->current.value;
        next_token(p);
        return value;
    case TOK_NAME: {
        /* Looked up before next_token, since reading another name would overwrite current.name. */
        struct variable *var = find_variable(p->current.name);
        if (var == NULL) {
            p->error = "unknown variable";
            return 0;
        }
        next_token(p);
        return var->value;
    }
    case TOK_LPAREN:
        next_token(p);
        value = parse_expression(p);
        if (p->current.kind != TOK_RPAREN) {
            p->error = "missing closing parenthesis";
            return 0;
        }
        next_token(p);
        return value;
    case TOK_MINUS:
        next_token(p);
        /* Recursing into a primary makes the minus bind tighter than any binary operator: -2 * 3
           is (-2) * 3, and --5 gives 5. */
        value = parse_primary(p);
        /* The negation of LONG_MIN does not fit in a long. */
        if (value == LONG_MIN) {
            p->error = "overflow";
            return 0;
        }
        return -value;
    default:
        p->error = "expected a number, a name or '('";
        return 0;
    }
}

static long parse_term(struct parser *p)
{
    long value = parse_primary(p);

    /* Looping groups from the left: 20 / 3 * 2 gives 6 and then 12. Division truncates toward
       zero, so -7 / 2 is -3 and -7 % 2 is -1. */
    while (p->error == NULL && (p->current.kind == TOK_STAR || p->current.kind == TOK_SLASH || p->current.kind == TOK_PERCENT)) {
        enum token_kind op = p->current.kind;
        next_token(p);
        long rhs = parse_primary(p);
        /* A failed primary returns 0, which would otherwise be taken for a zero divisor and
           replace the real error. */
        if (p->error != NULL)
            break;
        if (op == TOK_STAR) {
            value *= rhs;
        } else if (rhs == 0) {
            p->error = "division by zero";
        } else if (op == TOK_SLASH) {
            value /= rhs;
        } else {
            value %= rhs;
        }
    }
    return value;
}

static long parse_expression(struct parser *p)
{
    long value = parse_term(p);

    /* Terms are complete before they are added, which gives * / % their precedence; 10 - 4 - 3 is
       taken as 6 - 3. */
    while (p->error == NULL && (p->current.kind == TOK_PLUS || p->current.kind == TOK_MINUS)) {
        enum token_kind op = p->current.kind;
        next_token(p);
        long rhs = parse_term(p);
        if (p->error != NULL)
            break;
        value = op == TOK_PLUS ? value + rhs : value - rhs;
    }
    return value;
}

/* A statement is either "name = expression" or a bare expression. */
static int evaluate_line(const char *line, long *result)
{
    struct parser p = { line, 0, { TOK_END, 0, "" }, NULL };
    char target[MAX_NAME] = "";

    next_token(&p);
    if (p.current.kind == TOK_NAME) {
        /* Telling an assignment from an expression needs a second token. In "x + 1" the plus is
           read, then position 1 and the name are put back so that parsing starts at x. */
        size_t saved = p.pos;
        struct token name = p.current;
        next_token(&p);
        if (p.current.kind == TOK_ASSIGN) {
            strcpy(target, name.name);
            next_token(&p);
        } else {
            p.pos = saved;
            p.current = name;
        }
    }
    *result = parse_expression(&p);
    /* In "2 3" the expression ends after 2 and leaves a token over. An error already recorded is
       kept. */
    if (p.error == NULL && p.current.kind != TOK_END)
        p.error = "unexpected input after the expression";
    if (p.error != NULL) {
        fprintf(stderr, "error: %s at column %zu\n", p.error, p.pos);
        return -1;
    }
    /* The variable is stored only after the whole line has parsed, so "x = 1 / 0" leaves x alone
       and "x = x + 1" reads the old value. */
    if (target[0] != '\0' && set_variable(target, *result) != 0) {
        fprintf(stderr, "error: too many variables\n");
        return -1;
    }
    return 0;
}

int main(void)
{
    char line[MAX_LINE];
    int failures = 0;

    while (fgets(line, sizeof line, stdin) != NULL) {
        long result;

        /* Blank lines are skipped here because the parser would report them as a missing operand. */
        if (line[strspn(line, " \t\r\n")] == '\0')
            continue;
        if (evaluate_line(line, &result) == 0)
            printf("%ld\n", result);
        else
            failures++;
    }
    /* One failed line does not stop the rest, but it does make the exit status a failure. */
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
