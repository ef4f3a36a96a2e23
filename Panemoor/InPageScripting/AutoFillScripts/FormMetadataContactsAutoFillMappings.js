//# sourceURL=__InjectedScript_FormMetadataContactsAutoFillMappings.js
// Keyword tables for form typing and the contact value specifiers that label and autocomplete
// matches resolve to; the label words of every label category are the browser's, compiled.
"use strict";

var FormAutoFillKeywords = {
    LoginFormTypeKeywords: [
        ["enter your current password", 2], ["enter your password", 2], ["reauth", 2],
        ["@me", 1], ["welcome back", 1], ["log on", 1], ["log_on", 1], ["sign on", 1], ["login", 1], ["signon", 1],
        ["log in", 1], ["sign in", 1], ["signin", 1], ["forgot user", 1], ["log ind", 1], ["anmelden", 1],
        ["anmeldung", 1], ["absenden", 1], ["connexion", 1], ["se connecter", 1], ["prijava", 1], ["masuk", 1],
        ["accedi", 1], ["inloggen", 1], ["logg inn", 1], ["logowanie", 1], ["autentificare", 1], ["logga in", 1],
        ["iniciar sesión", 1], ["entrar", 1], ["acceder", 1], ["kirjaudu", 1], ["bejelentkezés", 1], ["přihlásit", 1],
        ["prihlásiť", 1], ["войти", 1], ["вход", 1], ["увійти", 1], ["giriş yap", 1], ["đăng nhập", 1],
        ["σύνδεση", 1], ["התחבר", 1], ["تسجيل الدخول", 1], ["लॉग इन", 1], ["ログイン", 1], ["로그인", 1],
        ["登录", 1], ["登入", 1], ["เข้าสู่ระบบ", 1], ["iniciar sessão", 1], ["inicia la sessió", 1],
        ["conectare", 1], ["zaloguj", 1], ["pieteikties", 1], ["prisijungti", 1], ["logi sisse", 1],
        ["kirjaudu sisään", 1], ["logge inn", 1], ["log ind her", 1], ["se conectar", 1],
    ],
    NewAccountFormTypeKeywords: [
        ["set up", 1], ["setup", 1], ["signup", 1], ["sign up", 1], ["create", 1], ["create account", 1],
        ["create an account", 1], ["enrollment", 1], ["reg", 1], ["activate", 1], ["注册", 1], ["สมัคร", 1],
    ],
    ChangePasswordFormTypeKeywords: [
        ["forgotpassword", 1], ["forgot password", 1], ["reset", 1], ["update", 1], ["change", 1], ["cambiar", 1],
        ["リセット", 1],
    ],
    SaveChangesButtonLabels: ["save", "update", "apply changes", "speichern", "guardar", "enregistrer", "salva", "保存", "儲存"],
    NonAutoFillableFormTypeRegularExpressions: ["[\\b-]import[\\b-]"],
    ForgotPasswordAffordanceRegularExpressions: ["^forgot.*password", "^log.*in.*email", "request.*password"],
    ForgotUserNameAffordanceRegularExpressions: ["^forgot.*user.*name"],
    ForgotEmailAffordanceRegularExpressions: ["^forgot.*email", "email\\?$"],
};

var valueSpecifiers = [
    ["FullNameComposite", null, null, "FullNameComposite", null, "name", null],
    ["First", null, null, "First", "FullNameComposite", "given-name", null],
    ["Middle", null, null, "Middle", "FullNameComposite", "additional-name", null],
    ["Last", null, null, "Last", "FullNameComposite", "family-name", null],
    ["Birthday", null, null, "Birthday", null, "bday", null],
    ["JobTitle", null, null, "JobTitle", null, "organization-title", null],
    ["Email", null, null, "Email", null, "email", null],
    ["Address", "Street", null, "AddressStreet", null, "street-address", null],
    ["Address", "City", null, "AddressCity", null, "address-level2", null],
    ["Address", "State", null, "AddressState", null, "address-level1", null],
    ["Address", "ZIP", null, "AddressZIP", null, "postal-code", null],
    ["Address", "Country", null, "AddressCountry", null, "country", null],
    ["Phone", null, null, "Phone", null, "tel-area-code", null],
    ["Phone", null, null, "Phone", null, "tel", null],
    ["Organization", null, null, "Organization", null, "organization", null],
    ["URLs", null, "_$!<HomePage>!$_", "URLs_$!<HomePage>!$_", null, "url", null],
    ["Phone", null, "_$!<Home>!$_", "Phone_$!<Home>!$_", null, "tel", "home"],
    ["Phone", null, "_$!<Work>!$_", "Phone_$!<Work>!$_", null, "tel", "work"],
    ["Phone", null, "_$!<Mobile>!$_", "Phone_$!<Mobile>!$_", null, "tel", "mobile"],
    ["Phone", null, "_$!<Pager>!$_", "Phone_$!<Pager>!$_", null, "tel", "pager"],
    ["Phone", null, null, "Phone", null, "tel", "fax"],
    ["<Invalid>", null, null, "<Invalid>", null, null, null],
    ["InstantMessage", "AIMInstant", null, "InstantMessageAIMInstant", null, "-xj-instant-message", "-xj-aim"],
    ["InstantMessage", "ICQInstant", null, "InstantMessageICQInstant", null, "-xj-instant-message", "-xj-icq"],
    ["InstantMessage", "JabberInstant", null, "InstantMessageJabberInstant", null, "-xj-instant-message", "-xj-jabber"],
    ["InstantMessage", "MSNInstant", null, "InstantMessageMSNInstant", null, "-xj-instant-message", "-xj-msn"],
    ["InstantMessage", "QQInstant", null, "InstantMessageQQInstant", null, "-xj-instant-message", "-xj-qq"],
    ["InstantMessage", "SkypeInstant", null, "InstantMessageSkypeInstant", null, "-xj-instant-message", "-xj-skype"],
];
0;
