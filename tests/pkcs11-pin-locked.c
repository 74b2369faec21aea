/* A PKCS#11 module whose token's PIN is locked: every other call goes to the
 * module named by REAL (SoftHSM2's), C_Login answers CKR_PIN_LOCKED, as a
 * card does after too many wrong PINs. SoftHSM2 itself never locks. */
typedef unsigned long CK_RV;
typedef CK_RV (*function)();
/* CK_FUNCTION_LIST of PKCS#11 2.40: the version, then 68 functions. */
struct function_list { unsigned char major, minor; function functions[68]; };
enum { C_LOGIN = 18, CKR_GENERAL_ERROR = 5, CKR_PIN_LOCKED = 0xA4, RTLD_NOW = 2 };
void *dlopen(const char *, int);
void *dlsym(void *, const char *);

static struct function_list ours;
static CK_RV locked() { return CKR_PIN_LOCKED; }

CK_RV C_GetFunctionList(struct function_list **list)
{
	void *real = dlopen(REAL, RTLD_NOW);
	CK_RV (*get)(struct function_list **) = real ? (CK_RV (*)(struct function_list **))dlsym(real, "C_GetFunctionList") : 0;
	struct function_list *theirs;
	CK_RV rv;

	if (!get)
		return CKR_GENERAL_ERROR;
	if ((rv = get(&theirs)))
		return rv;
	ours = *theirs;
	ours.functions[C_LOGIN] = locked;
	*list = &ours;
	return 0;
}
